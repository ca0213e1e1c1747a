// Whole look-ups of positions with results known by hand, each also with
// the colours exchanged and the board mirrored: the side to move's result
// must not change.
#include <gtest/gtest.h>

#include "egtb/egtb.h"
#include "egtb_test_support.h"
#include "tests/support/fixtures.h"

namespace {

// Negated so that it differs from TB_NO_VALUE, the result for a probe not answered; both share the
// int that carries move counts.
constexpr int NO_TABLE = -TB_NO_VALUE;

// Folds the probe's status and move count into one int, so a table row can expect either. The
// count is used only when the status is TB_ANSWERED. The en passant square comes from
// egtb_ep_square, not straight from the FEN.
int probe(const std::string& fen) {
  position* pos = setup_fen(fen.c_str());
  int moves = 0;
  int r = egtb_probe_moves(pos, egtb_ep_square(pos), &moves);
  return r == TB_ANSWERED ? moves : r == TB_NOT_ANSWERED ? TB_NO_VALUE : NO_TABLE;
}

struct known_result {
  const char* fen;
  // Positive counts the moves to giving mate, negative those to being mated, and 0 is a draw: the
  // same KRK placement gives 1 with White to move and -1 with Black.
  int moves;  // from the side to move's view
  const char* why;
};

// The FEN transforms write "-" for castling and reset the counters, so a row that relied on either
// would change its meaning when transformed.
const known_result known[] = {
    {"7k/8/6K1/8/8/8/8/1Q6 w - - 0 1", 1, "KQK: Qb8 mates"},
    {"k7/8/1K6/8/8/8/8/7R w - - 0 1", 1, "KRK: Rh8 mates"},
    {"k7/8/1K6/8/8/8/8/7R b - - 0 1", -1, "KRK: Kb8 forced, then Rh8 mates"},
    {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", TB_NO_VALUE, "KQK: already mated, the search scores that"},
    {"k7/8/1Q6/8/8/8/8/7K b - - 0 1", 0, "KQK: stalemate"},
    {"4k3/4P3/4K3/8/8/8/8/8 b - - 0 1", 0, "KPK: stalemate"},
    {"8/4k3/8/4K3/4P3/8/8/8 w - - 0 1", 0, "KPK: Black keeps the opposition"},
    {"8/4k3/8/4K3/4P3/8/8/8 b - - 0 1", -14, "KPK: Black must yield the opposition"},
    {"k7/8/K7/P7/8/8/8/8 w - - 0 1", 0, "KPK: rook pawn, defending king in the corner"},
    {"4k3/8/4K3/4P3/8/8/8/8 w - - 0 1", 11, "KPK: king on the sixth in front of its pawn"},
    {"7K/8/8/P7/7p/8/8/k7 w - - 0 1", 14, "KPKP race: a8=Q comes with check and covers h1"},
    {"7k/8/8/3pP3/8/8/8/K7 w - d6 0 1", 12, "KPKP: exd6 e.p. leaves a runaway pawn"},
    {"7k/8/8/3pP3/8/8/8/K7 w - - 0 1", 0, "KPKP: the same without the en-passant right"},
    {"7k/8/8/8/8/8/8/K7 w - - 0 1", NO_TABLE, "bare kings have no table"},
};

class ProbeResults : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body, so no position is looked up without the tables.
  void SetUp() override { ASSERT_EQ(egtb_init(TEST_TABLES, 1), 4); }
};

TEST_F(ProbeResults, KnownPositionsInAllFourOrientations) {
  for (const auto& k : known) {
    const std::string fen = k.fen;
    // For the first row this puts a black queen on b8 and king on g3 against h1, Black to move,
    // and the answer must still be 1.
    const std::string exchanged = fen_colours_exchanged(fen);
    const std::string mirrored = fen_mirrored(fen);
    EXPECT_EQ(probe(fen), k.moves) << k.why << ": " << fen;
    EXPECT_EQ(probe(exchanged), k.moves) << k.why << ": " << exchanged;
    EXPECT_EQ(probe(mirrored), k.moves) << k.why << ": " << mirrored;
    EXPECT_EQ(probe(fen_mirrored(exchanged)), k.moves) << k.why << ": " << fen_mirrored(exchanged);
  }
}

TEST_F(ProbeResults, TransformsAreWhatTheyClaim) {
  EXPECT_EQ(fen_colours_exchanged("7k/8/8/3pP3/8/8/8/K7 w - d6 0 1"), "k7/8/8/8/3Pp3/8/8/7K b - d3 0 1");
  // The en passant file is mirrored with the pieces: d is 3 files from a, so it becomes 3 files
  // back from h, which is e. Rank and side to move stay.
  EXPECT_EQ(fen_mirrored("7k/8/8/3pP3/8/8/8/K7 w - d6 0 1"), "k7/8/8/3Pp3/8/8/8/7K w - e6 0 1");
}

TEST(EnPassantSquare, OnlyForALegalCapture) {
  auto ep = [](const char* fen) { return egtb_ep_square(setup_fen(fen)); };
  // The expected squares are in kit numbering, since that is what egtb_ep_square returns.
  const int c6 = egtb_kit_square[sq("c6")], d6 = egtb_kit_square[sq("d6")], d3 = egtb_kit_square[sq("d3")];
  EXPECT_EQ(ep("7k/8/8/KPp4r/8/8/8/8 w - c6 0 1"), TB_NO_EP);  // the capture opens the rank to the king
  // With the rook on h4 instead of h5, clearing b5 and c5 from the fifth rank exposes nothing.
  EXPECT_EQ(ep("7k/8/8/KPp5/7r/8/8/8 w - c6 0 1"), c6);
  EXPECT_EQ(ep("7k/8/8/3pP3/4K3/8/8/8 w - d6 0 1"), d6);       // takes the checking pawn
  EXPECT_EQ(ep("7k/8/8/3p4/4K3/8/8/8 w - d6 0 1"), TB_NO_EP);  // no pawn to take with
  EXPECT_EQ(ep("7k/8/8/3pP3/8/8/8/K7 w - - 0 1"), TB_NO_EP);
  EXPECT_EQ(ep("8/8/8/8/2pP4/8/8/K1k5 b - d3 0 1"), d3);
  EXPECT_EQ(ep("8/8/4k3/8/2pP4/8/B7/7K b - d3 0 1"), TB_NO_EP);  // c4 is pinned on a2-e6
  // Here the captured pawn is the blocker, so testing only the capturing pawn for a pin would miss
  // it.
  EXPECT_EQ(ep("8/8/5k2/8/2pP4/8/1B6/7K b - d3 0 1"), TB_NO_EP);  // taking d4 opens b2-f6
}

}  // namespace
