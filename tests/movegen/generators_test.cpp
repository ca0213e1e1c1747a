// Lists of the evasion and capture generators entry by entry: which list,
// which flags, which key, in which order. Later searches depend on the order.
#include <gtest/gtest.h>

#include "tests/movegen/movegen_support.h"

using namespace mgtest;

namespace {

// One expected or generated entry, reduced to what the tests compare: the move as coordinates, its
// ordering key and its quality flags. Equality is memberwise, so two vectors match just when the
// entries also stand in the same order.
struct listed {
  std::string move;
  uint32_t key;
  uint32_t flags;
  bool operator==(const listed&) const = default;
};
// Found by the test framework when a comparison fails, so a mismatch prints the move with its key
// and hexadecimal flags. The base is put back to decimal, or the next key would print in
// hexadecimal.
std::ostream& operator<<(std::ostream& os, const listed& l) {
  return os << l.move << " key " << l.key << " flags " << std::hex << l.flags << std::dec;
}

// Mask applied to a move word before comparing, so a bit outside these five flags cannot make a
// row differ.
constexpr uint32_t FLAGS = MV_TACTICAL | MV_BAD | MV_UNCLEAR | MV_GOOD | MV_CHECK;
constexpr uint32_t GOOD = MV_GOOD | MV_TACTICAL, BAD = MV_BAD | MV_TACTICAL;

// Unpacks n list entries in stored order. The score part of an entry must still be zero after
// generation; ordering information sits in the key inside the move word.
std::vector<listed> read(const uint64_t* list, int n) {
  std::vector<listed> out;
  for (int i = 0; i < n; ++i) {
    const move_word m = entry_move(list[i]);
    EXPECT_EQ(entry_score(list[i]), 0u);
    out.push_back({coord(m), move_ordkey(m), m & FLAGS});
  }
  return out;
}

// The check on incheck comes first because gen_evasions is for a node in check. The 0 asks for
// queen promotions without the lesser ones.
std::vector<listed> evasions(const char* fen) {
  position* pos = setup_node(fen);
  EXPECT_NE(node(pos).incheck, 0u);
  gen_evasions(0, pos);
  return read(node(pos).lists.CP1, node(pos).lists.cntCP1);
}

// With a pawn worth 200, the loss of b4 gives 64 - 200 / 200 = 63. Equal keys fall back to the
// rest of the word, higher first: a8 is square 0 and h1 is 63, so the king steps run f1 (61), d1
// (59), f2 (53), e2 (52).
TEST(Evasions, SingleCheckKeyedByExchangeAndSortedByWord) {
  // c3 is guarded by the b-pawn (key 64); b4 is lost to the bishop (63).
  EXPECT_EQ(evasions("4k3/8/8/b7/8/8/1PP5/4K3 w - - 0 1"),
            (std::vector<listed>{{"e1f1", 64, MV_GOOD},
                                 {"e1d1", 64, MV_GOOD},
                                 {"e1f2", 64, MV_GOOD},
                                 {"e1e2", 64, MV_GOOD},
                                 {"c2c3", 64, MV_GOOD},
                                 {"b2b4", 63, MV_GOOD}}));
}

// The queen counts 1800 and nothing takes back, so the key is 64 + 1800 / 200 = 73. A capture
// carries MV_TACTICAL besides MV_GOOD, a plain king step does not.
TEST(Evasions, PawnTakesAnUndefendedCheckingQueen) {
  EXPECT_EQ(evasions("4k3/8/8/8/8/4q3/3P4/4K3 w - - 0 1"),
            (std::vector<listed>{{"d2e3", 73, GOOD}, {"e1f1", 64, MV_GOOD}, {"e1d1", 64, MV_GOOD}}));
}

// Here the list follows the target square upwards and not the key: e2 is 52, d1 is 59, f1 is 61.
// The capture therefore stands first although its key is 0 and the steps have 32.
TEST(Evasions, DoubleCheckKingMovesInSquareOrder) {
  EXPECT_EQ(evasions("4k3/8/8/8/1b6/8/4r3/4K3 w - - 0 1"),
            (std::vector<listed>{{"e1e2", 0, GOOD}, {"e1d1", 32, MV_GOOD}, {"e1f1", 32, MV_GOOD}}));
  // f1 looks free while the king still screens it from the rook on a1
  EXPECT_EQ(evasions("4k3/8/8/8/8/3n4/8/r3K3 w - - 0 1"),
            (std::vector<listed>{{"e1d2", 32, MV_GOOD}, {"e1e2", 32, MV_GOOD}}));
}

// The two promotions enclose the king steps: the winning capture comes first and the losing
// interposition last. Both carry MV_TACTICAL without MV_GOOD, whatever the exchange yields.
TEST(Evasions, InterposingPromotionIsNotGood) {
  const std::vector<listed> l = evasions("r6K/1P6/8/8/8/8/8/k7 w - - 0 1");
  ASSERT_EQ(l.size(), 4u);
  // b8: 1600, then the rook takes the queen: -200 for White, key 63
  EXPECT_EQ(l[3], (listed{"b7b8q", 63, MV_TACTICAL}));
  // a8: 900 + 1600, nothing takes back: 2500 / 200 = 12
  EXPECT_EQ(l[0], (listed{"b7a8q", 76, MV_TACTICAL}));
}

// The helper has already confirmed the check, so an empty list here means mate and not stalemate.
TEST(Evasions, MateLeavesTheListEmpty) {
  EXPECT_TRUE(evasions("R5k1/5ppp/8/8/8/8/8/4K3 b - - 0 1").empty());
}

struct capture_lists {
  std::vector<listed> cp1, cp2;
};

// When last_to is given, an opponent's move to that square is put into ply 0 before the node is
// prepared, so that a capture there counts as a recapture. A nonzero under adds the lesser
// promotions; threshold is the exchange loss still accepted for CP1.
capture_lists captures(const char* fen, int under, int threshold, const char* last_to = nullptr) {
  position* pos = setup_fen(fen);
  if (last_to) pos->ply[0].move = make_move_word(P_MOVE, 0, sq(last_to), pos->stm ^ 1);
  prepare_node(pos);
  gen_captures(under, threshold, pos);
  const move_list_block& lb = node(pos).lists;
  return {read(lb.CP1, lb.cntCP1), read(lb.CP2, lb.cntCP2)};
}

TEST(Captures, ThresholdDecidesADefendedCheaperVictim) {
  // Nxd5 exd5 cxd5: -200 for White
  const char* fen = "4k3/8/4p3/3p4/2P5/2N5/8/4K3 w - - 0 1";
  // With no loss allowed, the knight capture goes to CP2 and is marked bad. An allowance of 399
  // covers the loss of 200 and moves it to CP1 as good, but its key stays 0, behind the pawn
  // capture.
  capture_lists c = captures(fen, 0, 0);
  EXPECT_EQ(c.cp1, (std::vector<listed>{{"c4d5", 64, GOOD}}));
  EXPECT_EQ(c.cp2, (std::vector<listed>{{"c3d5", 0, BAD}}));
  c = captures(fen, 0, 399);
  EXPECT_EQ(c.cp1, (std::vector<listed>{{"c4d5", 64, GOOD}, {"c3d5", 0, GOOD}}));
  EXPECT_TRUE(c.cp2.empty());
  // Recapturing on the square of the last move adds 2 to each key, 64 to 66 and 0 to 2, and leaves
  // the order alone.
  c = captures(fen, 0, 399, "d5");
  EXPECT_EQ(c.cp1, (std::vector<listed>{{"c4d5", 66, GOOD}, {"c3d5", 2, GOOD}}));
}

TEST(Captures, BlackThresholdIsMirrored) {
  // the same exchange for Black: +200 from White's side
  const char* fen = "4k3/8/2n5/2p5/3P4/4P3/8/4K3 b - - 0 1";
  // An allowance of 199 falls just short of the loss of 200, while 399 covers it. A sign error for
  // Black would turn the loss into a gain and put the capture into CP1 in both calls.
  EXPECT_EQ(captures(fen, 0, 199).cp2, (std::vector<listed>{{"c6d4", 0, BAD}}));
  EXPECT_EQ(captures(fen, 0, 399).cp1, (std::vector<listed>{{"c5d4", 64, GOOD}, {"c6d4", 0, GOOD}}));
}

TEST(Captures, PromotionsWithAndWithoutUnderPromotions) {
  const char* fen = "1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1";
  capture_lists c = captures(fen, 0, 0);
  EXPECT_EQ(c.cp1, (std::vector<listed>{{"a7b8q", 146, GOOD}, {"a7a8q", 143, GOOD}}));
  EXPECT_TRUE(c.cp2.empty());
  // Equal keys and flags: the higher kind number (knight) sorts first.
  c = captures(fen, 1, 0);
  // The two knight promotions are the lesser ones that reach CP1. The quiet one shares the queen's
  // key 143, the capturing one has key 0 and comes last.
  EXPECT_EQ(c.cp1, (std::vector<listed>{
                       {"a7b8q", 146, GOOD}, {"a7a8n", 143, GOOD}, {"a7a8q", 143, GOOD}, {"a7b8n", 0, GOOD}}));
  // Rook and bishop promotions go to CP2 as bad even when they capture.
  EXPECT_EQ(c.cp2, (std::vector<listed>{
                       {"a7a8b", 15, BAD}, {"a7a8r", 15, BAD}, {"a7b8b", 0, BAD}, {"a7b8r", 0, BAD}}));
}

TEST(Captures, PieceCaptureKeys) {
  EXPECT_EQ(captures("4k3/8/8/3n4/8/8/8/3RK3 w - - 0 1", 0, 0).cp1,
            (std::vector<listed>{{"d1d5", 131, GOOD}}));
  EXPECT_EQ(captures("4k3/8/8/3n4/8/8/8/3RK3 w - - 0 1", 0, 0, "d5").cp1,
            (std::vector<listed>{{"d1d5", 133, GOOD}}));
  // knight takes a defended rook, a defended bishop and an undefended one
  EXPECT_EQ(captures("4k3/8/2p5/3r4/6b1/4N3/8/4K3 w - - 0 1", 0, 0).cp1,
            (std::vector<listed>{{"e3d5", 132, GOOD}, {"e3g4", 131, GOOD}}));
  // The pawn on h5 now guards g4, so taking the bishop drops from 131 to 64. The rook on d5 keeps
  // 132 despite its guard, being worth more than the knight that takes it.
  EXPECT_EQ(captures("4k3/8/2p5/3r3p/6b1/4N3/8/4K3 w - - 0 1", 0, 0).cp1,
            (std::vector<listed>{{"e3d5", 132, GOOD}, {"e3g4", 64, GOOD}}));
}

TEST(Captures, KingTakesOnlyUndefendedPieces) {
  // The pawn on c3 guards the knight on d2, which leaves the bishop. The king's capture has key
  // 128, where a knight taking an undefended bishop has 131.
  EXPECT_EQ(captures("4k3/8/8/8/8/2p5/3nb3/4K3 w - - 0 1", 0, 0).cp1, (std::vector<listed>{{"e1e2", 128, GOOD}}));
}

TEST(Captures, EnPassant) {
  EXPECT_EQ(captures("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", 0, 0).cp1, (std::vector<listed>{{"e5d6", 130, GOOD}}));
  // Both pawns leave the fifth rank at once and the rook would see the king. The generator has to
  // drop this capture itself, since is_legal_generated does not look along the rank.
  EXPECT_TRUE(captures("8/8/8/KPp4r/8/8/8/7k w - c6 0 1", 0, 0).cp1.empty());
  EXPECT_EQ(captures("8/8/8/KPpN3r/8/8/8/7k w - c6 0 1", 0, 0).cp1, (std::vector<listed>{{"b5c6", 130, GOOD}}));
}

}  // namespace
