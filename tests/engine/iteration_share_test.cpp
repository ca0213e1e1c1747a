// The share of the move's time after which the engine's think starts no
// further iteration: 65%, or 80% when the move has 15 s or more. The think
// runs in this process on a clock the test holds, which shows a chosen use
// of the move's time while each iteration runs and when it ends.
#include <gtest/gtest.h>

#include <string>

#include "engine/commands.h"
#include "engine/control.h"
#include "engine/game_history.h"
#include "engine/input.h"
#include "engine/startup.h"
#include "engine/time_alloc.h"
#include "engine/time_state.h"
#include "engine/turn.h"
#include "search/clock_poll.h"
#include "tests/engine/turn_guard.h"
#include "tests/search/analysis_fixture.h"

namespace {

constexpr int64_t START_CS = 100000;
constexpr uint32_t ENGINE_CLOCK_CS = 360000;  // an hour: the clock caps nothing
// Centiseconds of the move used by the end of iterations 5 and 6; from
// iteration 7 on the whole move is used, so the clock poll ends any
// iteration that starts.
int64_t used_after_5 = 0, used_after_6 = 0;

int64_t used_cs() {
  if (iteration_depth <= 4) return 0;
  if (iteration_depth == 5) return used_after_5;
  if (iteration_depth == 6) return used_after_6;
  return csec_for_move;
}
int64_t held_clock_ms() { return (START_CS + used_cs()) * 10; }

struct share_case {
  uint32_t csec;    // the move's time
  int64_t after_5;  // used when iteration 5 ends
  int64_t after_6;  // used when iteration 6 ends
  uint32_t last;    // the last iteration that starts
  const char* why;
};

}  // namespace

TEST(IterationShare, NoIterationStartsPastTheShareOfTheMove) {
  const share_case cases[] = {
      {1000, 649, 650, 6, "one below 65% goes on, 65% stops"},
      {1000, 650, 650, 5, "65% after iteration 5 stops there"},
      {1499, 973, 975, 6, "just under 15 s the share is still 65%"},
      {1500, 1199, 1200, 6, "15 s: one below 80% goes on, 80% stops"},
      {1500, 1200, 1200, 5, "80% after iteration 5 stops there"},
      {1500, 975, 1199, 7, "15 s: 65% and 79% go on"},
  };
  anatest::analysis_mode mode;
  turn_guard guard;
  // A mate in one: the think ends the game with its move, so the turn
  // returns without waiting for the opponent.
  const char* fen = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1";
  for (const share_case& c : cases) {
    ASSERT_TRUE(anatest::load_fen(fen));
    set_up_own_think();
    engine_color = WHT;
    clock_cs[WHT] = ENGINE_CLOCK_CS;
    csec_for_move = c.csec;
    move_start_cs = START_CS;
    ASSERT_EQ(move_time_limit_cs(), c.csec) << "the clock must not cap the move";
    used_after_5 = c.after_5;
    used_after_6 = c.after_6;
    set_clock_ms_source(held_clock_ms);
    set_poll_clock_source(held_clock_ms);

    testing::internal::CaptureStdout();
    think_or_ponder();
    const std::string out = testing::internal::GetCapturedStdout();
    set_clock_ms_source(nullptr);
    set_poll_clock_source(nullptr);

    EXPECT_NE(out.find("move a1a8\n"), std::string::npos) << c.why << "; output: " << out;
    EXPECT_EQ(iteration_depth, c.last) << c.why;
  }
}
