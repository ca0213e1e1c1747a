// An iteration that the clock stops after its root has found a new best
// move: that move is played, the one the last thinking line shows, not the
// line of the iteration before. The turn runs in this process on a clock
// the test holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "board/move.h"
#include "engine/commands.h"
#include "search/iteration.h"
#include "search/thinking.h"
#include "tests/engine/held_turn.h"
#include "tests/engine/protocol_harness.h"
#include "tests/search/analysis_fixture.h"

namespace {

constexpr int64_t DAY_MS = 24 * 3600 * 1000;

// The saved line's move and the root's new best when the clock ran out.
move_word line_before = 0, new_best = 0;

// Past this depth the clock runs out anyway: a position whose best move
// never changes must not hold the turn for the deep iterations.
constexpr uint32_t LAST_HELD_DEPTH = 8;

// Stands still until, with a line saved, the root has a best move other
// than that line's; from then on it reads a day late, so the next clock
// poll ends the iteration.
int64_t clock_out_on_a_new_best() {
  const pv_element* top = pvstack_top();
  if (!new_best && saved_pv_depth > 0 && top && !same_move(top->move, saved_pv_table[1][1])) {
    line_before = saved_pv_table[1][1];
    new_best = top->move;
  }
  const bool out = new_best || iteration_depth > LAST_HELD_DEPTH;
  return heldturn::START_CS * 10 + (out ? DAY_MS : 0);
}

// The engine's output: the move it sent, and the line of play of its last
// thinking line (what follows the depth, score, time and node count).
struct turn_output {
  std::string move, last_line_of_play;
};
turn_output read_output(const std::string& out) {
  turn_output t;
  for (size_t at = 0; at < out.size();) {
    size_t nl = out.find('\n', at);
    if (nl == std::string::npos) nl = out.size();
    const std::string line = out.substr(at, nl - at);
    at = nl + 1;
    int depth = 0, score = 0, cs = 0, used = 0;
    unsigned nodes = 0;
    if (line.rfind("move ", 0) == 0)
      t.move = line.substr(5);
    else if (std::sscanf(line.c_str(), "%d %d %d %u%n", &depth, &score, &cs, &nodes, &used) == 4)
      t.last_line_of_play = line.substr(size_t(used));
  }
  return t;
}

}  // namespace

TEST(StoppedIteration, ANewBestMoveFoundBeforeTheStopIsPlayed) {
  // Positions in which the fifth iteration's root finds a better move than
  // the fourth iteration's.
  const char* const fens[] = {
      "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
      "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/3P1N2/PPP2PPP/RNBQK2R w KQkq - 1 5",
      "r2q1rk1/ppp2ppp/2np1n2/2b1p1B1/2B1P1b1/2NP1N2/PPP2PPP/R2Q1RK1 w - - 4 8",
  };
  anatest::analysis_mode mode;
  heldturn::turn_guard guard;
  post_enabled = 1;
  for (const char* fen : fens) {
    SCOPED_TRACE(fen);
    ASSERT_TRUE(anatest::load_fen(fen));
    heldturn::prepare_turn();
    line_before = new_best = 0;
    iteration_depth = 0;  // the clock reads it before the first iteration
    const size_t flow_at = read_file(mode.logs.path + "/flow.1").size();

    testing::internal::CaptureStdout();
    heldturn::run_turn(clock_out_on_a_new_best);
    const std::string out = testing::internal::GetCapturedStdout();

    ASSERT_NE(new_best, 0u) << "no iteration up to depth " << LAST_HELD_DEPTH
                            << " found a new best move: " << out;
    const std::string flow = read_file(mode.logs.path + "/flow.1").substr(flow_at);
    ASSERT_NE(flow.find("       ctl_time_elapsed\n"), std::string::npos) << "the clock stopped no iteration";
    const turn_output t = read_output(out);
    char text[MOVE_TEXT_MAX];
    ASSERT_EQ(t.last_line_of_play.rfind(std::string(" ") + move2str(new_best, text), 0), 0u) << out;
    EXPECT_EQ(t.move, anatest::coord(new_best)) << "the last thinking line shows it, the line before had "
                                                << anatest::coord(line_before) << "; output:\n"
                                                << out;
  }
}
