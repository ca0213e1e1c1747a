// The tablebase probe's verification search and its quiescence: the
// boards a quiescence node builds, the lowest victim it looks at, and
// whole nodes on hand-worked positions.
#include "egtb/verify_search.h"

#include <gtest/gtest.h>

#include "egtb/verify_movegen.h"
#include "engine/text.h"
#include "tests/search/search_fixture.h"

namespace {

// The static score a quiescence node at the root ply starts from.
int stand_of(position* pos) {
  ply_state& ps = pos->ply[pos->crntply];
  ps.btbat.ready = 0;
  build_attack_maps(pos);
  compute_check_state(1, pos);
  return evaluate(-32000, 32000, pos);
}

TEST(TbVerify, LowestVictimAfterEachKind) {
  struct row {
    uint32_t kind;
    uint8_t lowest;
  };
  const row rows[] = {
      {PXH, 4},        {SXH, 4},    {KXH, 4},        {PXW, 3},        {HXW, 3},
      {GXG, 1},        {WXS, 1},    {KXS, 1},        {PXP, 0},        {HXP, 0},
      {KXP, 0},        {PXP_EP, 7}, {PXH_PROM_H, 7}, {PXS_PROM_S, 7}, {P_PROM_H, 7},
      {CASTLE_000, 7}, {K_MOVE, 7}, {NO_MOVE, 7},    {MARK_SUB, 7},
  };
  for (const row& r : rows) EXPECT_EQ(tb_min_victim[r.kind], r.lowest) << "kind " << r.kind;
}

TEST(TbQuiesceBoards, DoubleAttacks) {
  struct row {
    const char* fen;
    bitboard white, black;
  };
  const row rows[] = {
      // Two pawns on one square.
      {"4k3/8/8/8/3P1P2/8/8/4K3 w - - 0 1", bb({"e5"}), 0},
      // Knights with each other and with the king.
      {"4k3/8/8/8/8/5N2/4K3/1N6 w - - 0 1", bb({"d2", "e1"}), 0},
      // Only the first two knights of the list meet: b1 and f3, not b5.
      {"k7/8/8/1N6/8/5N2/8/1N5K w - - 0 1", bb({"d2", "g1", "h2"}), 0},
      {"1n5k/8/5n2/8/1n6/8/8/K7 b - - 0 1", 0, bb({"d7", "g8", "h7"})},
      // Rook and bishop; the bishop's defence of the rook is no double
      // attack.
      {"7k/8/8/8/3R4/8/5B2/K7 w - - 0 1", bb({"h4"}), 0},
  };
  for (const row& r : rows) {
    position* pos = setup_with_maps(r.fen);
    tb_quiesce_boards qb;
    tb_build_quiesce_boards(&qb, pos);
    EXPECT_EQ(qb.double_attack[WHT], r.white) << r.fen;
    EXPECT_EQ(qb.double_attack[BLK], r.black) << r.fen;
  }
}

// Positions for the good-capture and lowest-victim tests.
// White's rook attacks a queen; Black's queen an undefended rook.
constexpr const char* ROOK_AND_QUEEN = "r3k3/8/8/q7/8/8/8/R6K w - - 0 1";
// Bishop and rook both on a pawn that one pawn defends.
constexpr const char* OUTNUMBERED = "4k3/8/4p3/5p2/8/3B4/8/5R1K w - - 0 1";
// The knight on an undefended pawn.
constexpr const char* LOOSE_PAWN = "4k3/8/8/8/8/8/1p6/3N3K w - - 0 1";
constexpr const char* BARE_ROOK = "4k3/8/8/8/8/8/8/R3K3 w - - 0 1";

TEST(TbQuiesceBoards, GoodCaptures) {
  struct row {
    const char* fen;
    uint32_t colour, cls;
    bitboard good;
  };
  const row rows[] = {
      {ROOK_AND_QUEEN, WHT, ROOK, bb({"a5"})},   // a dearer victim, defended or not
      {ROOK_AND_QUEEN, BLK, QUEEN, bb({"a1"})},  // the threat: an undefended cheaper one
      {OUTNUMBERED, WHT, BISHOP, bb({"f5"})},    // two attackers, one defender
      {OUTNUMBERED, WHT, ROOK, bb({"f5"})},
      {"4k3/8/4p3/5p2/8/3B4/8/7K w - - 0 1", WHT, BISHOP, 0},     // one attacker, one defender
      {"4k3/8/4p2n/5p2/8/3B4/8/5R1K w - - 0 1", WHT, BISHOP, 0},  // two against two
      {LOOSE_PAWN, WHT, KNIGHT, bb({"b2"})},
  };
  for (const row& r : rows) {
    position* pos = setup_with_maps(r.fen);
    tb_quiesce_boards qb;
    tb_build_quiesce_boards(&qb, pos);
    EXPECT_EQ(qb.good_all[r.colour][r.cls - KNIGHT], r.good) << r.fen << " class " << r.cls;
  }
}

TEST(TbQuiesceLowestVictim, ByTheMarginBelowAlpha) {
  struct row {
    const char* fen;
    int margin;  // alpha - stand, with beta just above alpha
    int lowest;
  };
  const row rows[] = {
      {ROOK_AND_QUEEN, 2000, TB_QS_STAND},
      {ROOK_AND_QUEEN, 1999, QUEEN},
      {ROOK_AND_QUEEN, 1101, QUEEN},
      {ROOK_AND_QUEEN, 1100, ROOK},
      {ROOK_AND_QUEEN, 801, ROOK},
      {ROOK_AND_QUEEN, 800, KNIGHT},
      {ROOK_AND_QUEEN, 351, KNIGHT},
      {ROOK_AND_QUEEN, 350, PAWN},
      {BARE_ROOK, 1500, TB_QS_STAND},
      {BARE_ROOK, 900, TB_QS_STAND},
      {BARE_ROOK, 500, TB_QS_STAND},
      {BARE_ROOK, 350, PAWN},
      {LOOSE_PAWN, 500, TB_QS_STAND},  // a pawn is not enough
      // A pawn that can promote keeps every band open.
      {"2n1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", 1500, QUEEN},
      {"2n1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", 900, ROOK},
      {"2n1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", 500, KNIGHT},
      {"1n2k3/1P6/8/8/8/8/8/4K3 w - - 0 1", 1500, TB_QS_STAND},
      // Every pawn on the seventh rank must have its square ahead free.
      {"1n2k3/1P5P/8/8/8/8/8/4K3 w - - 0 1", 1500, TB_QS_STAND},
      {"4k3/7P/8/8/8/8/8/4K3 w - - 0 1", 1500, QUEEN},
      // Black's seventh rank is the second.
      {"4k3/8/8/8/8/8/p7/4K3 b - - 0 1", 1500, QUEEN},
  };
  for (const row& r : rows) {
    position* pos = setup_with_maps(r.fen);
    tb_quiesce_boards qb;
    tb_build_quiesce_boards(&qb, pos);
    EXPECT_EQ(tb_quiesce_lowest_victim(r.margin, r.margin + 1, 0, qb, pos), r.lowest)
        << r.fen << " margin " << r.margin;
  }
}

TEST(TbQuiesceLowestVictim, AStandPatCutNeedsNoThreat) {
  struct row {
    const char* fen;
    int lowest;
  };
  const row rows[] = {
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", TB_QS_BETA},
      {"4k3/8/8/8/8/2p5/1N6/4K3 w - - 0 1", PAWN},      // a pawn attacks the knight
      {"8/8/8/8/8/8/3k4/3N3K w - - 0 1", PAWN},         // the king attacks it undefended
      {"8/8/8/8/8/8/3k4/R2N3K w - - 0 1", TB_QS_BETA},  // defended
      {ROOK_AND_QUEEN, PAWN},                           // the queen on the loose rook
  };
  for (const row& r : rows) {
    position* pos = setup_with_maps(r.fen);
    tb_quiesce_boards qb;
    tb_build_quiesce_boards(&qb, pos);
    // stand 0 at or above beta
    EXPECT_EQ(tb_quiesce_lowest_victim(-100, -50, 0, qb, pos), r.lowest) << r.fen;
  }
}

TEST(TbVerifyQuiesce, MatedInCheck) {
  position* pos = srchtest::search_setup("7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", 4);
  EXPECT_EQ(egtb_verify_quiesce(-32000, 32000, pos), mated_score(1));
}

TEST(TbVerifyQuiesce, NoStandPatCutRightAfterACapture) {
  position* pos = srchtest::search_setup(BARE_ROOK, 4);
  const int stand = stand_of(pos);
  // After a quiet move, with nothing threatened, the node cuts at beta.
  EXPECT_EQ(egtb_verify_quiesce(stand - 200, stand - 100, pos), stand - 100);
  // After a capture it looks for captures first; with none it answers
  // with the static score, above beta.
  pos->ply[0].move = make_move_word(KXP, sq("d7"), sq("e8"), BLK) | MV_TACTICAL;
  EXPECT_EQ(egtb_verify_quiesce(stand - 200, stand - 100, pos), stand);
}

TEST(TbVerifyQuiesce, AfterACaptureOnlyVictimsAsDearAsTheLastOne) {
  // Rook takes rook on a5.
  const char* fen = "4k3/8/8/r7/8/8/8/R3K3 w - - 0 1";
  position* pos = srchtest::search_setup(fen, 4);
  const int stand = stand_of(pos);
  // After a queen was taken only queens count: nothing to take.
  pos->ply[0].move = make_move_word(HXH, sq("d4"), sq("d1"), BLK) | MV_TACTICAL;
  EXPECT_EQ(egtb_verify_quiesce(-32000, 32000, pos), stand);
  // After a rook was taken the rook is taken back.
  pos->ply[0].move = make_move_word(HXW, sq("d4"), sq("d1"), BLK) | MV_TACTICAL;
  EXPECT_GT(egtb_verify_quiesce(-32000, 32000, pos), stand + 500);
}

TEST(TbVerifyQuiesce, TheLastPlyGivesTheStaticScore) {
  // A rook to take, searched at ply 45 and not at 46, whatever max_ply says.
  position* pos = srchtest::search_setup("4k3/8/8/r7/8/8/8/R3K3 w - - 0 1", 4);
  max_ply = 60;
  for (uint32_t p : {45u, 46u}) {
    pos->crntply = p;
    pos->ply[p - 1].move = 0;  // after a quiet move
    const int stand = stand_of(pos);
    const int v = egtb_verify_quiesce(-32000, 32000, pos);
    if (p == 45) {
      EXPECT_GT(v, stand + 500);
    } else {
      EXPECT_EQ(v, stand);
    }
  }
  pos->crntply = 1;
}

TEST(TbVerifyQuiesce, ContestedCapturesThatLoseAreSkipped) {
  // Bishop and rook on f5, defended by the pawn e6: both captures lose by
  // the exchange and neither is searched.
  position* pos = srchtest::search_setup(OUTNUMBERED, 4);
  int stand = stand_of(pos);
  const uint64_t nodes = search_stats.qsce_nodes;
  EXPECT_EQ(egtb_verify_quiesce(-32000, 32000, pos), stand);
  EXPECT_EQ(search_stats.qsce_nodes, nodes + 1);
  // Without the defender the same capture wins a pawn.
  pos = srchtest::search_setup("4k3/8/8/5p2/8/3B4/8/5R1K w - - 0 1", 4);
  stand = stand_of(pos);
  EXPECT_GT(egtb_verify_quiesce(-32000, 32000, pos), stand + 100);
}

TEST(TbVerifySearch, CapturesSortedFirstAndNoCastling) {
  // Castling short is legal. The pawn capture is emitted before the rook's
  // capture of the queen; the key sort puts the queen first.
  position* pos = srchtest::search_setup("4k3/8/8/2p4q/1p6/P7/8/4K2R w K - 0 1", 4);
  egtb_verify_search(-32000, 32000, 0, pos);
  const move_list_block& lb = pos->ply[1].lists;
  ASSERT_GE(lb.cntNCP, 3);
  char t[MOVE_TEXT_MAX];
  EXPECT_STREQ(move2coord(uint32_t(lb.NCP[0]), t), "h1h5");
  EXPECT_STREQ(move2coord(uint32_t(lb.NCP[1]), t), "a3b4");
  for (int i = 0; i < lb.cntNCP; ++i) {
    const uint32_t kind = move_kind_of(uint32_t(lb.NCP[i]));
    EXPECT_NE(kind, uint32_t(CASTLE_00));
    EXPECT_NE(kind, uint32_t(CASTLE_000));
    EXPECT_EQ((lb.NCP[i] & MV_TACTICAL) != 0, i < 2) << i;
  }
}

TEST(TbVerifySearch, MateAndStalemate) {
  struct row {
    const char* fen;
    int score;
  };
  const row rows[] = {
      {"7k/8/6K1/8/8/8/8/Q7 w - - 0 1", -mated_score(2)},  // Qa8 mates at ply 2
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 0},               // stalemate
  };
  for (const row& r : rows) {
    position* pos = srchtest::search_setup(r.fen, 4);
    EXPECT_EQ(egtb_verify_search(-32000, 32000, 0, pos), r.score) << r.fen;
    EXPECT_EQ(pos->crntply, 1u);
  }
}

}  // namespace
