// The opponent's move that mates the engine while it ponders: whether the
// move is the one it ponders on (a hit, which comes once the search of a
// position without moves has ended) or another (a miss), the engine says
// the game is over and sends no move. The turn runs in this process on a
// clock the test holds, so the engine's move and its prediction are always
// those of the same search; the opponent's move is written to the input
// once the engine has moved.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/text.h"
#include "search/frame.h"
#include "tests/engine/held_turn.h"
#include "tests/engine/piped_input.h"
#include "tests/search/analysis_fixture.h"

namespace {

// Black has only h7h6 and h7h5; then each of these mates.
const char MATED_NEXT_MOVE[] = "k7/2K4p/1Q6/8/8/8/8/8 b - - 0 1";
const char* const MATES[] = {"b6b7", "b6a6", "b6b8"};

class MatedWhilePondering : public PipedInputTest {
 protected:
  static inline MatedWhilePondering* self = nullptr;
  static inline bool hit = false;
  static inline std::string predicted, sent;

  // After the engine's own move, before it ponders: the opponent's move.
  static void opponent_replies() {
    char text[MOVE_TEXT_MAX] = "";
    if (saved_pv_table[1][2]) move2coord(saved_pv_table[1][2], text);
    predicted = text;
    sent = hit ? predicted : "";
    for (const char* m : MATES)
      if (sent.empty() && predicted != m) sent = m;
    self->write_in(sent + "\n");
  }

  // What the engine sends from its move on.
  std::string turn_output() {
    self = this;
    anatest::analysis_mode mode;
    heldturn::turn_guard guard;
    EXPECT_TRUE(anatest::load_fen(MATED_NEXT_MOVE));
    heldturn::prepare_turn();
    ponder_allowed = 1;
    const int bare = ctl_bare_moves;
    ctl_bare_moves = 1;
    clock_cs[WHT] = clock_cs[BLK] = 360000;
    own_move_clears_hook = opponent_replies;
    testing::internal::CaptureStdout();
    heldturn::run_turn();
    const std::string out = testing::internal::GetCapturedStdout();
    ctl_bare_moves = bare;
    const size_t at = out.find("move ");
    return at == std::string::npos ? "no move in: " + out : out.substr(at);
  }
};

TEST_F(MatedWhilePondering, AHitOrAMissIsAnsweredWithTheResult) {
  for (const bool h : {true, false}) {
    hit = h;
    SCOPED_TRACE(h ? "the predicted move" : "another mate");
    const std::string out = turn_output();
    ASSERT_FALSE(predicted.empty()) << "no reply predicted: the engine did not ponder";
    EXPECT_EQ(h, sent == predicted) << predicted << " " << sent;
    const std::string own = out.substr(0, out.find('\n') + 1);
    EXPECT_TRUE(own == "move h7h6\n" || own == "move h7h5\n") << out;
    EXPECT_EQ(out.substr(own.size()), "1-0 {White mates}\n\n");
  }
}

}  // namespace
