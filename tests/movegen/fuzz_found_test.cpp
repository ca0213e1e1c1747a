// Inputs the coverage-guided fuzzers found faults with; each row is one
// reproducer, kept as it was found (minimised).
#include <gtest/gtest.h>

#include "board/derive.h"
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

}  // namespace
