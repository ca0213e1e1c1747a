// A draw that the opponent's move made claimable, with the engine ahead:
// the engine searches, and claims unless its move mates or keeps a clear
// lead (past the hundredth ply, a lead that a pawn move or a capture
// starts a new count with). The opponent's
// move arrives while the engine is idle, as the main loop then starts the
// turn; the turn runs in this process on a clock the test holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/setup.h"
#include "search/iteration.h"
#include "tests/engine/held_turn.h"
#include "tests/search/analysis_fixture.h"

namespace {

struct claim_row {
  const char* fen;
  uint16_t fifty_count;  // the FEN's own count is not read
  std::vector<const char*> force_moves;
  const char* last_move;  // the opponent's, received while idle
  const char* claim;  // "" when the engine plays on
  const char* why;
};

// A move as the front end sends it, carried out as the command would be.
bool receive(const char* text) {
  const move_word m = str2move(text);
  if (!m) return false;
  pending_cmd.pending = 1;
  pending_cmd.index = CMD_MOVE;
  pending_cmd.move = m;
  execute_command();
  return true;
}

}  // namespace

TEST(ClaimAfterSearch, AheadTheEngineClaimsOnlyWhenPlayingOnKeepsNoLead) {
  const claim_row rows[] = {
      // A rook up at the hundredth ply, with no mate: every rook or king
      // move lets the opponent claim.
      {"k7/8/8/8/8/8/8/K6R b - - 0 1",
       99,
       {},
       "a8b8",
       "1/2-1/2 {Draw 50 move rule}\n",
       "the count reaches 100 and no move mates"},
      // A pawn up at the hundredth ply, the king in front of it: the pawn
      // move starts a new count but leaves less than a pawn's lead.
      {"8/8/8/3k4/8/8/4P3/4K3 b - - 0 1",
       99,
       {},
       "d5e5",
       "1/2-1/2 {Draw 50 move rule}\n",
       "the count reaches 100 and the pawn move keeps too little"},
      // A rook up at the third occurrence: a move that does not come back
      // keeps the win, and the engine plays on.
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1",
       0,
       {"a1a2", "e8d8", "a2a1", "d8e8", "a1a2", "e8d8", "a2a1"},
       "d8e8",
       "",
       "the third occurrence with a rook up"},
  };
  anatest::analysis_mode mode;
  heldturn::turn_guard guard;
  for (const claim_row& r : rows) {
    ASSERT_TRUE(anatest::load_fen(r.fen));
    the_position.fifty_count = r.fifty_count;
    heldturn::prepare_turn();
    ctl_force = 1;
    for (const char* m : r.force_moves) ASSERT_TRUE(receive(m)) << m;
    ctl_force = 0;
    ASSERT_TRUE(receive(r.last_move)) << r.last_move;
    ASSERT_TRUE(pending_cmd.pending && pending_cmd.index == CMD_GO)
        << "the move must leave the turn to start";
    pending_cmd.pending = 0;
    saved_pv_depth = 0;

    testing::internal::CaptureStdout();
    heldturn::run_turn();
    const std::string out = testing::internal::GetCapturedStdout();

    if (*r.claim) {
      EXPECT_EQ(out, r.claim) << r.why;
    } else {
      EXPECT_EQ(out.rfind("move ", 0), 0u) << r.why << ": " << out;
      EXPECT_EQ(out.find("1/2-1/2"), std::string::npos) << r.why << ": " << out;
    }
    EXPECT_GE(saved_pv_depth, int32_t(FIRST_ITERATION_DEPTH))
        << r.why << ": the engine claimed without a search";
  }
}
