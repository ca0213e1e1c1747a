// The lean generators of the quiescence search.
#include <gtest/gtest.h>

#include <vector>

#include "movegen/movegen.h"
#include "movegen/quiescence_lists.h"
#include "tests/support/fixtures.h"

namespace {

// Sets up small positions in which one capture or check decides the outcome, runs a quiescence
// generator and inspects the kind, order key and flags of the resulting words. The generators
// append to the lists of the current ply, so the attack maps and the check state are built and the
// counters cleared before each run. Results are read back from CP1 in generation order, and l[0]
// is therefore the first move produced.
position* prepare(const char* fen) {
  position* pos = setup_fen(fen);
  ply_state& ps = pos->ply[pos->crntply];
  ps.btbat.ready = 0;
  ps.TrgtK.ready = 0;
  build_attack_maps(pos);
  compute_check_state(1, pos);
  move_list_block& lb = ps.lists;
  lb.rdCP1 = lb.cntCP1 = lb.rdCP2 = lb.cntCP2 = lb.rdNCP = lb.cntNCP = 0;
  // 7 is neither of the results the tests expect, so a later 0 or 1 proves that the generator
  // wrote the field itself.
  lb.pk.qs_sure_gain = 7;
  return pos;
}

std::vector<move_word> cp1(const position* pos) {
  const move_list_block& lb = pos->ply[pos->crntply].lists;
  std::vector<move_word> v;
  // The cast keeps the low 32 bits of the entry, which the tests read as the move word.
  for (int i = 0; i < lb.cntCP1; ++i) v.push_back(uint32_t(lb.CP1[i]));
  return v;
}

// The queen on d8 is guarded by its king, so the rook can be retaken. The move still gets key 6
// and MV_GOOD, but the sure-gain mark stays 0.
TEST(GenCapturesQs, RookTakingQueenIsNoSureGain) {
  position* pos = prepare("3qk3/8/8/8/8/8/8/3RK3 w - - 0 1");
  gen_captures_qs(pos);
  const auto l = cp1(pos);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(move_kind_of(l[0]), uint32_t(WXH));
  EXPECT_EQ(move_ordkey(l[0]), 6u);
  EXPECT_EQ(l[0] & (MV_TACTICAL | MV_GOOD | MV_UNCLEAR), MV_TACTICAL | MV_GOOD);
  EXPECT_EQ(pos->ply[pos->crntply].lists.pk.qs_sure_gain, 0);
}

// Nothing guards the knight on d2. The key is 6 as for the guarded queen above, so the key alone
// does not tell a sure gain.
TEST(GenCapturesQs, UndefendedPieceIsASureGain) {
  position* pos = prepare("4k3/8/8/8/8/8/3n4/4K3 w - - 0 1");
  gen_captures_qs(pos);
  const auto l = cp1(pos);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(move_kind_of(l[0]), uint32_t(KXS));
  EXPECT_EQ(move_ordkey(l[0]), 6u);
  EXPECT_EQ(pos->ply[pos->crntply].lists.pk.qs_sure_gain, 1);
}

// The pawn on e3 guards d2, so taking the knight would put the king in check.
TEST(GenCapturesQs, KingLeavesDefendedPiece) {
  position* pos = prepare("4k3/8/8/8/8/4p3/3n4/4K3 w - - 0 1");
  gen_captures_qs(pos);
  EXPECT_TRUE(cp1(pos).empty());
}

// The pawn can take on b8 or advance to a8. Each gives one queen promotion, and the capture ranks
// first with key 10 against 9.
TEST(GenCapturesQs, OnlyQueenPromotions) {
  position* pos = prepare("1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1");
  gen_captures_qs(pos);
  const auto l = cp1(pos);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(move_kind_of(l[0]), uint32_t(PXS_PROM_H));
  EXPECT_EQ(move_ordkey(l[0]), 10u);
  EXPECT_EQ(move_kind_of(l[1]), uint32_t(P_PROM_H));
  EXPECT_EQ(move_ordkey(l[1]), 9u);
}

TEST(GenCapturesQs, DefendedCheaperVictimIsUnclear) {
  // The rook takes a pawn that the e6 pawn defends.
  position* pos = prepare("4k3/8/4p3/3p4/8/8/8/3RK3 w - - 0 1");
  gen_captures_qs(pos);
  const auto l = cp1(pos);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(move_ordkey(l[0]), 2u);
  EXPECT_EQ(l[0] & (MV_GOOD | MV_UNCLEAR), MV_GOOD | MV_UNCLEAR);
}

// The capture lifts both pawns off the fifth rank at once and opens the line from h5 to a5. The
// second position drops the rook and expects the capture, which shows that its absence in the
// first is due to the pin.
TEST(GenCapturesQs, EnPassantThatExposesTheKingOnTheRank) {
  position* pos = prepare("8/8/8/K1pP3r/8/8/8/7k w - c6 0 1");
  gen_captures_qs(pos);
  for (move_word m : cp1(pos)) EXPECT_NE(move_kind_of(m), uint32_t(PXP_EP));
  pos = prepare("8/8/8/K1pP4/8/8/8/7k w - c6 0 1");
  gen_captures_qs(pos);
  const auto l = cp1(pos);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(move_kind_of(l[0]), uint32_t(PXP_EP));
  EXPECT_EQ(move_to(l[0]), sq("c6"));
}

// The queen has three safe checks, on a4, e2 and h5, but the list stops at two.
TEST(GenSafeChecksQs, AtMostTwoQueensFirst) {
  position* pos = prepare("4k3/8/8/8/8/8/8/3QK1N1 w - - 0 1");
  gen_safe_checks_qs(pos);
  const auto l = cp1(pos);
  ASSERT_EQ(l.size(), 2u);
  for (move_word m : l) {
    EXPECT_EQ(move_kind_of(m), uint32_t(H_MOVE));
    EXPECT_EQ(move_ordkey(m), 32u);
    EXPECT_EQ(m & (MV_CHECK | MV_GOOD), MV_CHECK | MV_GOOD);
  }
}

// Taking on c7 would also give check, but it is a capture and does not belong in this list.
TEST(GenSafeChecksQs, NothingWhenEveryCheckLoses) {
  // The knight's only check, on f6, is taken by the g7 pawn.
  position* pos = prepare("4k3/2p3p1/8/3N4/8/8/8/4K3 w - - 0 1");
  gen_safe_checks_qs(pos);
  EXPECT_TRUE(cp1(pos).empty());
}

// The rook on d8 is guarded by its king. With a rook on d1 behind the queen the exchange has to be
// calculated and the answer is 1; without it the answer is 0. A capture by the king also gives 0.
TEST(CaptureNeedsSee, PromotionRankAndBackedQueen) {
  position* pos = prepare("1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1");
  EXPECT_EQ(capture_needs_see(make_move_word(PXS_PROM_H, sq("a7"), sq("b8"), WHT), pos), 1);
  pos = prepare("3rk3/8/8/8/8/8/3Q4/3RK3 w - - 0 1");
  EXPECT_EQ(capture_needs_see(make_move_word(HXW, sq("d2"), sq("d8"), WHT), pos), 1);
  pos = prepare("3rk3/8/8/8/8/8/3Q4/4K3 w - - 0 1");
  EXPECT_EQ(capture_needs_see(make_move_word(HXW, sq("d2"), sq("d8"), WHT), pos), 0);
  EXPECT_EQ(capture_needs_see(make_move_word(KXP, sq("e1"), sq("e2"), WHT), pos), 0);
}

TEST(BuildSideAttacks, FillsOneColourHighestSquareFirst) {
  position* pos = setup_fen(START_FEN);
  btbat_maps& bt = pos->ply[pos->crntply].btbat;
  bt.ready = 0;
  build_side_attacks(BLK, pos);
  EXPECT_EQ(bt.ready, 1);
  EXPECT_EQ(bt.cntS[BLK], 2);
  EXPECT_EQ(bt.fldS[BLK][0], sq("g8"));
  EXPECT_EQ(bt.fldS[BLK][1], sq("b8"));
  EXPECT_EQ(bt.fldK[BLK], sq("e8"));
  // Bits 24 to 31 are row 3, the fifth rank, where Black's eight double pushes land.
  EXPECT_EQ(bt.movP2[BLK], bitboard{0xFF} << 24);
}

}  // namespace
