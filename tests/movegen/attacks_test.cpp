// Attack maps, check words, cover and pin boards, and the direct-check test.
#include <gtest/gtest.h>

#include "tests/movegen/movegen_support.h"

using namespace mgtest;

namespace {

uint32_t check_word(uint32_t cls1, const char* sq1) { return 1 | (cls1 << 2) | (uint32_t(sq(sq1)) << 5); }
uint32_t check_word(uint32_t cls1, const char* sq1, uint32_t cls2, const char* sq2) {
  return check_word(cls1, sq1) | 2 | (cls2 << 11) | (uint32_t(sq(sq2)) << 14);
}

struct check_case {
  const char* name;
  const char* fen;
  uint32_t incheck;
  bitboard cover;
  bitboard bind;
};

const check_case check_cases[] = {
    {"double check by rook and knight", "4r1k1/8/8/8/8/5n2/6B1/4K3 w - - 0 1",
     check_word(ROOK, "e8", KNIGHT, "f3"), 0, 0},
    // both sliders: the lower square (a5) first, the queen classed as queen
    {"two sliders", "6k1/8/8/q7/4r3/8/8/4K3 w - - 0 1", check_word(QUEEN, "a5", ROOK, "e4"), 0, 0},
    {"knight check covers the knight only", "4k3/8/8/8/8/3n4/8/4K3 w - - 0 1", check_word(KNIGHT, "d3"),
     bb({"d3"}), 0},
    {"distant rook check covers the squares between", "4k3/8/8/8/8/8/8/r3K3 w - - 0 1", check_word(ROOK, "a1"),
     bb({"a1", "b1", "c1", "d1"}), 0},
    {"pawn check", "4k3/8/8/8/8/8/3p4/4K3 w - - 0 1", check_word(PAWN, "d2"), bb({"d2"}), 0},
    {"black king checked by a pawn", "8/8/8/2k5/3P4/8/8/7K b - - 0 1", check_word(PAWN, "d4"), bb({"d4"}), 0},
    {"pins are kept in check", "4k3/8/8/8/1b6/8/3N4/r3K3 w - - 0 1", check_word(ROOK, "a1"),
     bb({"a1", "b1", "c1", "d1"}), bb({"d2"})},
    {"file pin", "4k3/8/8/8/4r3/8/4N3/4K3 w - - 0 1", 0, 0, bb({"e2"})},
    {"two own pieces between: no pin", "4k3/8/8/8/4r3/4P3/4N3/4K3 w - - 0 1", 0, 0, 0},
    {"an enemy piece between: no pin", "4k3/8/8/8/4r3/4p3/4N3/4K3 w - - 0 1", 0, 0, 0},
    {"wrong kind of slider: no pin", "4k3/8/8/8/4b3/8/4N3/4K3 w - - 0 1", 0, 0, 0},
    // file, rank and both diagonals; the pawn on d3 faces a bishop along a file
    {"pins on all four kinds of line", "8/q2r2b1/8/2RNP3/3KB2q/3P4/7k/3b4 w - - 0 1", 0, 0,
     bb({"c5", "d5", "e5", "e4"})},
    {"black pinned bishop", "4k3/3b4/8/1B6/8/8/8/4K3 b - - 0 1", 0, 0, bb({"d7"})},
};

class CheckState : public ::testing::TestWithParam<check_case> {};

TEST_P(CheckState, WordCoverAndPins) {
  const check_case& c = GetParam();
  position* pos = setup_fen(c.fen);
  pos->ply[1].btbat.ready = 0;
  const int r = compute_check_state(1, pos);
  const ply_state& ps = pos->ply[1];
  EXPECT_EQ(ps.incheck, c.incheck);
  EXPECT_EQ(ps.coverbrd, c.cover);
  EXPECT_EQ(ps.bindbrd, c.bind);
  EXPECT_EQ(r, c.incheck ? 1 : 0);
  EXPECT_EQ(is_in_check(pos), r);
}

INSTANTIATE_TEST_SUITE_P(Table, CheckState, ::testing::ValuesIn(check_cases),
                         [](const ::testing::TestParamInfo<check_case>& i) {
                           std::string n;
                           for (const char* p = i.param.name; *p; ++p) n += std::isalnum(*p) ? *p : '_';
                           return n;
                         });

// Without refresh the stored record is used: a stale one gives a stale answer.
TEST(CheckState, NoRefreshReadsTheStoredRecord) {
  position* pos = setup_fen("4k3/8/8/8/8/8/8/r3K3 w - - 0 1");
  trgtk_record& t = pos->ply[1].TrgtK;
  t.ready = 0;
  EXPECT_EQ(is_in_check(pos), 1);
  t.brdchkW = 0;
  EXPECT_EQ(compute_check_state(0, pos), 0);
  EXPECT_EQ(compute_check_state(1, pos), 1);
}

TEST(AttackMaps, StartPosition) {
  position* pos = setup_node(START_FEN);
  const btbat_maps& bt = pos->ply[1].btbat;
  EXPECT_EQ(bt.ready, 1);
  EXPECT_EQ(bt.movP1[WHT], 0x0000FF0000000000ull);
  EXPECT_EQ(bt.movP2[WHT], 0x000000FF00000000ull);
  EXPECT_EQ(bt.movP1[BLK], 0x0000000000FF0000ull);
  EXPECT_EQ(bt.movP2[BLK], 0x00000000FF000000ull);
  EXPECT_EQ(bt.atklP[WHT], 0x00007F0000000000ull);
  EXPECT_EQ(bt.atkrP[WHT], 0x0000FE0000000000ull);
  EXPECT_EQ(bt.atklP[BLK], 0x0000000000FE0000ull);
  EXPECT_EQ(bt.atkrP[BLK], 0x00000000007F0000ull);
  // White lists from its back rank (highest square first), Black likewise.
  EXPECT_EQ(bt.cntS[WHT], 2);
  EXPECT_EQ(bt.fldS[WHT][0], sq("g1"));
  EXPECT_EQ(bt.fldS[WHT][1], sq("b1"));
  EXPECT_EQ(bt.fldS[BLK][0], sq("b8"));
  EXPECT_EQ(bt.fldS[BLK][1], sq("g8"));
  EXPECT_EQ(bt.atkS[WHT][0], bb({"e2", "f3", "h3"}));
  EXPECT_EQ(bt.fldW[WHT][0], sq("h1"));
  EXPECT_EQ(bt.fldH[BLK][0], sq("d8"));
  EXPECT_EQ(bt.cntH[WHT], 1);
  EXPECT_EQ(bt.fldK[WHT], sq("e1"));
  EXPECT_EQ(bt.fldK[BLK], sq("e8"));
  // Sliders stop at and include the first piece: own pieces count as defended.
  EXPECT_EQ(bt.atkW[WHT][0], bb({"g1", "h2"}));
  EXPECT_EQ(bt.atkAllW[WHT], bb({"b1", "a2", "g1", "h2"}));
  EXPECT_EQ(bt.atkK[WHT], bb({"d1", "f1", "d2", "e2", "f2"}));
  EXPECT_EQ(bt.atkBC[WHT], 0x7EFFFF0000000000ull);
  EXPECT_EQ(bt.atkBC[BLK], 0x0000000000FFFF7Eull);
}

TEST(AttackMaps, BlockedPawnHasNoDoubleStep) {
  position* pos = setup_node("4k3/8/8/8/4n3/8/4P3/4K3 w - - 0 1");
  const btbat_maps& bt = pos->ply[1].btbat;
  EXPECT_EQ(bt.movP1[WHT], bb({"e3"}));
  EXPECT_EQ(bt.movP2[WHT], 0u);
  pos = setup_node("4k3/8/8/8/8/4n3/4P3/4K3 w - - 0 1");
  EXPECT_EQ(pos->ply[1].btbat.movP1[WHT], 0u);
  EXPECT_EQ(pos->ply[1].btbat.movP2[WHT], 0u);
}

TEST(AttackMaps, TenKnightsFillTheList) {
  position* pos = setup_node("NNNNNNNN/NN6/8/8/8/8/8/4K2k w - - 0 1");
  const btbat_maps& bt = pos->ply[1].btbat;
  ASSERT_EQ(bt.cntS[WHT], 10);
  EXPECT_EQ(bt.fldS[WHT][0], sq("b7"));
  EXPECT_EQ(bt.fldS[WHT][1], sq("a7"));
  EXPECT_EQ(bt.fldS[WHT][9], sq("a8"));
  EXPECT_EQ(bt.cntS[BLK], 0);
  EXPECT_EQ(bt.atkAllS[BLK], 0u);
  EXPECT_EQ(bt.fldK[BLK], sq("h1"));
}

// The set-up is to refuse an eleventh piece of a class; should one come
// through, the lists stop at ten and the unions still see it.
TEST(AttackMaps, EleventhKnightStaysOutOfTheList) {
  position* pos = setup_fen("NNNNNNNN/NNN5/8/8/8/8/8/4K2k w - - 0 1");
  pos->ply[1].btbat.ready = 0;
  compute_check_state(1, pos);
#ifdef TARVISH_CHECKS
  EXPECT_DEATH(build_attack_maps(pos), "check failed");
#else
  build_attack_maps(pos);
  const btbat_maps& bt = pos->ply[1].btbat;
  EXPECT_EQ(bt.cntS[WHT], 10);
  EXPECT_EQ(bt.fldS[BLK][0], 0) << "Black's list untouched";
  bitboard all = 0, knights = pos->brdS[WHT];
  while (knights) all |= knight_attacks[pop_lsb(&knights)];
  EXPECT_EQ(bt.atkAllS[WHT], all);
  EXPECT_EQ(bt.fldK[WHT], sq("e1"));
#endif
}

// Once ready, a second call is free: it neither rebuilds the maps nor
// refreshes the phase flags.
TEST(AttackMaps, SecondCallChangesNothing) {
  position* pos = setup_node(START_FEN);
  static btbat_maps before;
  before = pos->ply[1].btbat;
  const uint32_t phase = F_opening | F_middle | F_ending | F_thin_material;
  ASSERT_NE(pos->pflg & phase, 0u);
  pos->pflg &= ~phase;
  pos->brdS[WHT] = 0;  // a stale board does not show through
  build_attack_maps(pos);
  EXPECT_EQ(std::memcmp(&before, &pos->ply[1].btbat, sizeof before), 0);
  EXPECT_EQ(pos->pflg & phase, 0u);
  setup_fen(START_FEN);
  pos->pflg &= ~phase;
  build_attack_maps(pos);
  EXPECT_NE(pos->pflg & phase, 0u);
}

// The opponent king's record tells which moves check directly; discovered
// checks and the checks of a promoted piece are not seen.
TEST(DirectCheck, ByTheMoverOnItsTarget) {
  position* pos = setup_node("4k3/1P6/3P4/8/4N3/8/8/R3RBK1 w - - 0 1");
  trgtk_record t{};
  fill_trgtk(int(pos->ksq[BLK]), &t, BLK, pos);
  const struct {
    const char* move;
    uint32_t expect;
  } rows[] = {
      {"e4f6", MV_CHECK}, {"e4c5", 0},  {"a1a8", MV_CHECK}, {"a1a7", 0}, {"f1b5", MV_CHECK},
      {"f1c4", 0},        {"d6d7", MV_CHECK}, {"b7b8q", 0}, {"b7b8n", 0}, {"g1h2", 0},
  };
  for (const auto& r : rows) {
    const move_word m = word_of(pos, r.move);
    ASSERT_NE(m, 0u) << r.move;
    EXPECT_EQ(gives_direct_check(m, &t), r.expect) << r.move;
  }
  EXPECT_EQ(gives_direct_check(make_move_word(CASTLE_00, 0, 0, WHT), &t), 0u);
  EXPECT_EQ(gives_direct_check(make_move_word(NULL_MOVE, 0, 0, WHT), &t), 0u);
}

}  // namespace
