// Inputs the coverage-guided fuzzers found faults with; each row is one
// reproducer, kept as it was found (minimised).
#include <gtest/gtest.h>

#include "board/derive.h"
#include "board/move.h"
#include "engine/game_history.h"
#include "engine/setup.h"
#include "movegen/movegen.h"
#include "movegen/perft.h"
#include "tests/support/fixtures.h"

namespace {

// A pawn giving check to the king of the side not to move, the king on its
// home rank: the count must refuse the position, or the first move taken
// would capture the king.
TEST(FuzzFound, PawnCheckOnTheHomeRankMakesAPositionUnplayable) {
  const char* const fens[] = {
      "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1pPP/RNBQKBNR b KQkq e3 0 1",  // as found
      "4k3/8/8/8/8/8/3p4/4K3 b - - 0 1",
      "4k3/8/8/8/8/8/5p2/4K3 b - - 0 1",
      "4k3/3P4/8/8/8/8/8/4K3 w - - 0 1",
      "4k3/5P2/8/8/8/8/8/4K3 w - - 0 1",
  };
  for (const char* fen : fens) {
    position* pos = setup_fen(fen);
    EXPECT_STREQ(perft_unplayable(pos), "the side not to move is in check") << fen;
  }
}

TEST(FuzzFound, PawnBesideTheHomeRankKingDoesNotCheck) {
  const char* const fens[] = {
      "4k3/8/8/8/8/8/4p3/4K3 b - - 0 1",
      "4k3/4P3/8/8/8/8/8/4K3 w - - 0 1",
  };
  for (const char* fen : fens) {
    position* pos = setup_fen(fen);
    EXPECT_EQ(perft_unplayable(pos), nullptr) << fen;
    perft_fault fault{};
    perft(pos, 2, PERFT_CHECK, &fault);
    EXPECT_EQ(fault.found, 0) << fen << ": " << (fault.what ? fault.what : "");
  }
}

// Two knights or two pawns checking at once: no game reaches it, a set-up
// position can. Only the king may move; a capture of one checker left the
// king in check from the other, and the reply took the king.
TEST(FuzzFound, TwoKnightsOrTwoPawnsCheckingAreADoubleCheck) {
  const struct {
    const char* fen;
    int legal;  // -1: not counted by hand
    bool game;  // accepted by the game's legality test
  } cases[] = {
      // As found (Nxd2 was offered); thirteen black pawns, so only the count takes it.
      {"r3k2r/p1pppqb1/bn2qrn1/3PN3/1p2Q3/2Q2N1p/pppp1ppp/R3K2R w KQq - 0 1", -1, false},
      {"4k3/8/8/8/8/5N2/3p1p2/4K3 w - - 0 1", 5, true},  // Nxd2 illegal
      {"4k3/8/8/8/8/8/2n3n1/1B2K3 w - - 0 1", 5, true},  // Bxc2 illegal
      {"4k3/3P1P2/1n6/8/8/8/8/4K3 b - - 0 1", 5, true},  // Nxd7 illegal
  };
  for (const auto& c : cases) {
    position* pos = setup_fen(c.fen);
    ASSERT_EQ(perft_unplayable(pos), nullptr) << c.fen;
    move_word moves[256];
    const int n = legal_moves(pos, moves, 256);
    if (c.legal >= 0) {
      EXPECT_EQ(n, c.legal) << c.fen;
    }
    for (int i = 0; i < n && i < 256; ++i) {
      EXPECT_EQ(kind_mover[move_kind_of(moves[i])], uint32_t(KING)) << c.fen << ": " << i;
    }
    perft_fault fault{};
    perft(pos, 2, PERFT_CHECK, &fault);
    EXPECT_EQ(fault.found, 0) << c.fen << ": " << fault.move << " " << (fault.what ? fault.what : "");

    // The game's way in: the root list answers the check the same way.
    const char* reason = nullptr;
    ASSERT_EQ(parse_fen(c.fen, FEN_SLOT, &reason), 0) << c.fen;
    ASSERT_EQ(load_test_position(FEN_SLOT), c.game ? 1 : 0) << c.fen;
    if (!c.game) continue;
    EXPECT_EQ(root_lists.cntCP1 + root_lists.cntCP2 + root_lists.cntNCP, n) << c.fen;
    for (int i = 0; i < root_lists.cntCP1; ++i) {
      EXPECT_EQ(kind_mover[move_kind_of(entry_move(root_lists.CP1[i]))], uint32_t(KING)) << c.fen;
    }
  }
}

}  // namespace
