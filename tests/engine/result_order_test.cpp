// The result line follows the engine's move line with nothing between
// them: the clears after the engine's own move take time that grows with
// the tables, and a front end that has the move may already have started
// the next game. A hook marks in the output where the clears run.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/engine/held_turn.h"
#include "tests/search/analysis_fixture.h"

namespace {

const char CLEARS_MARK[] = "[clears]\n";

void mark_clears() {
  std::fputs(CLEARS_MARK, stdout);
  std::fflush(stdout);
  heldturn::end_the_wait();
}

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
      {"k7/8/8/8/8/8/8/K6R w - - 99 80", 99, "1/2-1/2 {Draw 50 move rule}\n",
       "every move is the hundredth ply"},
  };
  anatest::analysis_mode mode;
  heldturn::turn_guard guard;
  for (const order_case& c : cases) {
    ASSERT_TRUE(anatest::load_fen(c.fen));
    the_position.fifty_count = c.fifty_count;
    heldturn::prepare_turn();
    own_move_clears_hook = mark_clears;

    testing::internal::CaptureStdout();
    heldturn::run_turn();
    const std::string out = testing::internal::GetCapturedStdout();

    const size_t at = out.find("move ");
    ASSERT_NE(at, std::string::npos) << c.why << "; output: " << out;
    const std::string move_line = out.substr(at, out.find('\n', at) + 1 - at);
    EXPECT_EQ(out.substr(at), move_line + c.result + CLEARS_MARK) << c.why;
  }
}
