// The result line follows the engine's move line with nothing between
// them: the clears after the engine's own move take time that grows with
// the tables, and a front end that has the move may already have started
// the next game. The turn runs in this process on a clock the test holds;
// a hook marks in the output where the clears run.
#include <gtest/gtest.h>

#include <cstdio>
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
#include "tests/search/analysis_fixture.h"

namespace {

constexpr int64_t START_CS = 100000;
const char CLEARS_MARK[] = "[clears]\n";

// The clock stands still through the first iteration, then the move's
// time is used up: the turn always ends after the same search.
int64_t held_clock_ms() { return (START_CS + (iteration_depth <= 4 ? 0 : int64_t(csec_for_move))) * 10; }

void mark_clears() {
  std::fputs(CLEARS_MARK, stdout);
  std::fflush(stdout);
}

// The turn's settings, the clocks and the hook, put back afterwards.
struct turn_guard {
  const int thinking = ctl_thinking, known = ctl_clocks_known, ponder = ponder_allowed, over = ctl_game_over;
  const int resign = resign_allowed, clear_after = clear_after_move_enabled, speed = speed_index;
  const int32_t color = engine_color;
  const uint32_t clock = clock_cs[0], csec = csec_for_move;
  const int64_t start = move_start_cs;
  ~turn_guard() {
    own_move_clears_hook = nullptr;
    set_clock_ms_source(nullptr);
    set_poll_clock_source(nullptr);
    ctl_thinking = thinking;
    ctl_clocks_known = known;
    ponder_allowed = ponder;
    ctl_game_over = over;
    resign_allowed = resign;
    clear_after_move_enabled = clear_after;
    speed_index = speed;
    engine_color = color;
    clock_cs[0] = clock;
    csec_for_move = csec;
    move_start_cs = start;
    ctl_stopnow = ctl_time_elapsed = ctl_return_to_main = 0;
  }
};

struct order_case {
  const char* fen;
  uint16_t fifty_count;  // the FEN's own count is not read
  const char* result;    // the protocol text that must follow the move
  const char* why;
};

}  // namespace

TEST(ResultOrder, TheResultComesStraightAfterTheMoveAndTheClearsAfterIt) {
  const order_case cases[] = {
      {"6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", 0, "1-0 {White mates}\n\n", "a1a8 mates"},
      {"k7/8/8/8/8/8/8/K6R w - - 99 80", 99, "1/2-1/2 {Draw 50 move rule}\n", "every move is the hundredth ply"},
  };
  anatest::analysis_mode mode;
  turn_guard guard;
  for (const order_case& c : cases) {
    ASSERT_TRUE(anatest::load_fen(c.fen));
    the_position.fifty_count = c.fifty_count;
    book_at_start = book_enabled = 0;
    ctl_game_over = 0;
    ctl_thinking = 1;
    ctl_clocks_known = 1;
    ponder_allowed = 0;
    resign_allowed = 0;
    clear_after_move_enabled = 1;
    speed_index = 0;  // the clock is read at every poll
    engine_color = WHT;
    clock_cs[WHT] = 360000;
    csec_for_move = 1000;
    move_start_cs = START_CS;
    own_move_clears_hook = mark_clears;
    set_clock_ms_source(held_clock_ms);
    set_poll_clock_source(held_clock_ms);

    testing::internal::CaptureStdout();
    think_or_ponder();
    const std::string out = testing::internal::GetCapturedStdout();
    set_clock_ms_source(nullptr);
    set_poll_clock_source(nullptr);
    own_move_clears_hook = nullptr;

    const size_t at = out.find("move ");
    ASSERT_NE(at, std::string::npos) << c.why << "; output: " << out;
    const std::string move_line = out.substr(at, out.find('\n', at) + 1 - at);
    EXPECT_EQ(out.substr(at), move_line + c.result + CLEARS_MARK) << c.why;
  }
}
