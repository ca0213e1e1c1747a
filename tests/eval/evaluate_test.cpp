// The driver: lazy exits and their margins, the drawn-ending exits, the
// pawnless exit, the scalings, and the pawn hash giving what a miss gives.
#include <gtest/gtest.h>

#include "tests/eval/eval_fixture.h"

using namespace evtest;

namespace {

// A white queen short, opening phase.
constexpr const char* QUEEN_DOWN_W = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNB1KBNR w KQkq - 0 1";
constexpr const char* QUEEN_DOWN_B = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNB1KBNR b KQkq - 0 1";

struct exit_probe {
  int score;
  uint32_t ev_true, ev_fast;
};

exit_probe probe(const char* fen, int alpha, int beta, int margin = LPS_START) {
  position* pos = eval_setup(fen);
  lps = margin;
  const int s = evaluate(alpha, beta, pos);
  return {s, search_stats.ev_true, search_stats.ev_fast};
}

}  // namespace

TEST(LazyExits, FirstExitOnMaterialWithMarginMaxOf2LpsAnd500) {
  // Material is -1800 for White to move; the first margin is 500 at lps 125.
  exit_probe p = probe(QUEEN_DOWN_W, -1299, -1297);
  EXPECT_EQ(p.score, -1299);
  EXPECT_EQ(p.ev_true, 0u);
  EXPECT_EQ(p.ev_fast, 1u);
  p = probe(QUEEN_DOWN_W, -1300, -1298);  // -1800 < -1800 fails: strict
  EXPECT_EQ(p.ev_true, 1u);
  // Black to move sees +1800 against beta.
  p = probe(QUEEN_DOWN_B, 1297, 1299);
  EXPECT_EQ(p.score, 1299);
  EXPECT_EQ(p.ev_true, 0u);
  EXPECT_EQ(p.ev_fast, 1u);
  EXPECT_EQ(probe(QUEEN_DOWN_B, 1298, 1300).ev_true, 1u);
  // lps 300: the margin grows to 600.
  EXPECT_EQ(probe(QUEEN_DOWN_W, -1199, -1197, 300).ev_true, 0u);
  EXPECT_EQ(probe(QUEEN_DOWN_W, -1200, -1198, 300).ev_true, 1u);
  // lps 250 still gives 500.
  EXPECT_EQ(probe(QUEEN_DOWN_W, -1300, -1298, 250).ev_true, 1u);
}

TEST(LazyExits, FirstExitNeverInTheEnding) {
  // Queen and rook against a pawn, endgame phase.
  const exit_probe p = probe("6k1/p7/8/8/8/8/8/QR4K1 w - - 0 1", -32000, -31998);
  EXPECT_EQ(p.ev_true, 1u);
  EXPECT_EQ(p.score, -31998);  // the second exit still fails high
}

namespace {
// Largest beta at which the second exit fails high, and smallest alpha at
// which it fails low, for a margin.
int high_edge(const char* fen, int margin) {
  int edge = -100000;
  for (int beta = -1500; beta <= 1500; ++beta) {
    const exit_probe p = probe(fen, beta - 2, beta, margin);
    if (p.ev_true == 1 && p.ev_fast == 1 && p.score == beta) edge = beta;
  }
  return edge;
}
int low_edge(const char* fen, int margin) {
  for (int alpha = -1500; alpha <= 1500; ++alpha) {
    const exit_probe p = probe(fen, alpha, alpha + 2, margin);
    if (p.ev_true == 1 && p.ev_fast == 1 && p.score == alpha) return alpha;
  }
  return 100000;
}
}  // namespace

TEST(LazyExits, SecondExitMarginIsLpsCappedAt200) {
  const char* fen = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";
  // beta <= 2 (s - m) and alpha >= 2 (s + m), both non-strict
  const int high125 = high_edge(fen, 125), low125 = low_edge(fen, 125);
  ASSERT_GT(high125, -1500);
  EXPECT_EQ(low125 - high125, 4 * 125);
  EXPECT_EQ(high_edge(fen, 150), high125 - 50);
  EXPECT_EQ(high_edge(fen, 200), high125 - 150);
  EXPECT_EQ(high_edge(fen, 300), high125 - 150);  // capped at 200
  EXPECT_EQ(low_edge(fen, 300), low125 + 150);
  // The lazy value s = high125 / 2 + 125; a full evaluation raises lps to the
  // change from it, never lowers it.
  position* pos = eval_setup(fen);
  const int full = full_eval(pos);
  const int change = full / 2 > high125 / 2 + 125 ? full / 2 - (high125 / 2 + 125) : (high125 / 2 + 125) - full / 2;
  EXPECT_EQ(lps, change > LPS_START ? change : LPS_START);
}

struct fixed_case {
  const char* fen;
  int score;
  const char* why;
};

TEST(DrawExits, RecognisedEndingsAndExactValues) {
  const fixed_case cases[] = {
      // dark bishop, a-pawn, black king in the corner: a draw for either side
      {"8/1k6/8/8/P7/8/4K3/2B5 w - - 0 1", 0, "wrong bishop, king on b7"},
      {"8/1k6/8/8/P7/8/4K3/2B5 b - - 0 1", 0, "wrong bishop, Black to move"},
      // the king two moves from a8, White's far away: 4 x 2, not doubled
      {"8/8/2k5/8/P7/8/8/2B4K w - - 0 1", 8, "wrong bishop, exact value"},
      {"8/8/2k5/8/P7/8/8/2B4K b - - 0 1", -8, "wrong bishop, exact value, Black to move"},
      {"8/8/8/4k3/8/8/8/2K5 w - - 0 1", 0, "bare kings"},
      {"8/8/8/4k3/8/8/8/2KN4 b - - 0 1", 0, "lone knight"},
      {"8/8/8/4k3/8/8/8/2KB4 w - - 0 1", 0, "lone bishop"},
      // a knight against a pawn: White cannot win, the score stays at 0
      {"7k/p7/8/8/8/8/8/K1N5 w - - 0 1", 0, "minor piece against a pawn"},
      {"7k/p7/8/8/8/8/8/K1N5 b - - 0 1", 0, "minor piece against a pawn, Black to move"},
  };
  for (const fixed_case& c : cases) {
    EXPECT_EQ(eval_fen(c.fen), c.score) << c.why << ": " << c.fen;
    // whatever the window
    position* pos = eval_setup(c.fen);
    EXPECT_EQ(evaluate(300, 302, pos), c.score) << c.why;
  }
  // The same wrong bishop with White's king first to a8: the ordinary score.
  EXPECT_GT(eval_fen("8/8/1K6/8/P7/8/8/2B4k w - - 0 1"), 200);
}

TEST(PawnlessExit, MatingValuesNeverFiftyScaled) {
  // K+R v K: material 450 on the half scale, edge table 40 on e5, kings two
  // apart: 40 - 30 + 45 = 55, doubled: 1010.
  const char* rook = "8/8/8/4k3/8/2K5/8/7R w - - 0 1";
  EXPECT_EQ(eval_fen(rook), 1010);
  EXPECT_EQ(eval_fen("8/8/8/4k3/8/2K5/8/7R b - - 0 1"), -1010);
  // Bishop and knight drive to the bishop's corner: light bishop, king on a8
  // (120), kings two apart: 120 - 30 + 45 + 600.
  const char* bn = "k7/8/2K5/8/8/8/8/4NB2 w - - 0 1";
  EXPECT_EQ(eval_fen(bn), 1470);
  for (const char* fen : {rook, bn}) {
    position* pos = eval_setup(fen);
    const int plain = full_eval(pos);
    pos->fifty_count = 80;
    EXPECT_EQ(full_eval(pos), plain) << fen;
  }
}

TEST(FiftyMoveScale, DoublePrecisionFactor) {
  position* pos = eval_setup(START_FEN);
  struct fifty_case {
    int count, saved, remaining, flag, score, expected;
  };
  const fifty_case cases[] = {
      {40, 0, 0, 0, 400, 246},   // 400 x (0.425 / 10 + 0.575) = 246.99999...
      {31, 0, 0, 0, 400, 400},   // factor 1.0
      {30, 0, 0, 0, 400, 400},   // not yet
      {40, 0, 0, 1, 400, 400},   // flag set
      {40, 0, 5, 0, 400, 400},   // too far from the leaves
      {40, 0, 4, 0, -400, -246}, // truncation toward zero
      {35, 40, 0, 0, 400, 246},  // the larger of count and saved
      {80, 0, 0, 0, 1000, 583},  // 0.5835
  };
  for (const fifty_case& c : cases) {
    pos->fifty_count = uint16_t(c.count);
    pos->fifty_saved = c.saved;
    pos->ply[pos->crntply].lists.pk.remaining = c.remaining;
    EXPECT_EQ(fifty_move_scale(c.score, c.flag, pos), c.expected) << c.count << " " << c.remaining;
  }
  // Above a remaining depth of 3 the count is saved for the plies below.
  pos->fifty_count = 44;
  pos->fifty_saved = 0;
  pos->ply[pos->crntply].lists.pk.remaining = 4;
  fifty_move_scale(100, 1, pos);
  EXPECT_EQ(pos->fifty_saved, 44);
}

TEST(FiftyMoveScale, FullEvaluationScaledNearTheLeaves) {
  const char* fen = "8/5k2/8/3P4/8/8/5K2/8 w - - 0 60";
  position* pos = eval_setup(fen);
  const int plain = full_eval(pos);
  ASSERT_NE(plain, 0);
  EXPECT_EQ(plain % 2, 0);
  pos = eval_setup(fen);
  pos->fifty_count = 47;
  EXPECT_EQ(full_eval(pos), int(plain * (0.425 / 17 + 0.575)));
  pos = eval_setup(fen);
  pos->fifty_count = 47;
  pos->ply[pos->crntply].lists.pk.remaining = 5;
  EXPECT_EQ(full_eval(pos), plain);
  EXPECT_EQ(pos->fifty_saved, 47);
}

TEST(OppositeBishops, ScalingByPiecesAndPassers) {
  position* pos = eval_setup(START_FEN);
  struct ob_case {
    int w_pcs, b_pcs;
    uint8_t passW, passB, outpass;
    int s, expected;
  };
  const ob_case cases[] = {
      {600, 600, 0, 0, 0, 101, 50},           // halved
      {600, 600, 0, 0, 0, -101, -50},         // toward zero
      {1500, 1500, 0, 0, 0, 100, 80},
      {2100, 2100, 0, 0, 0, 100, 90},
      {2200, 2200, 0, 0, 0, 100, 100},
      {600, 1500, 0, 0, 0, 100, 100},
      {1500, 600, 0, 0, 0, 100, 100},
      {600, 600, 0x01, 0x80, 0, 100, 50},     // one passer each, none outside
      {600, 600, 0x01, 0x80, 1, 100, 63},     // an outside passer: 70% then 90%
      {600, 600, 0x01, 0, 0, 100, 63},        // one passer more
      {1500, 1500, 0x01, 0, 0, 100, 90},
      {2100, 2100, 0x01, 0, 0, 100, 100},
      {600, 600, 0x03, 0, 0, 100, 100},       // two more
  };
  for (const ob_case& c : cases) {
    pos->all_w_pcs = c.w_pcs;
    pos->all_b_pcs = c.b_pcs;
    pos->pawn_entry.passW = c.passW;
    pos->pawn_entry.passB = c.passB;
    pos->pawn_entry.outpass = c.outpass;
    EXPECT_EQ(eval_opposite_bishops(pos, c.s), c.expected) << c.w_pcs << "/" << c.b_pcs << " " << c.s;
  }
}

TEST(PawnHash, HitGivesTheScoreOfAMiss) {
  const char* fen = "r1bqkb1r/pp1p1ppp/2n1pn2/2p5/2PP4/2N2N2/PP2PPPP/R1BQKB1R w KQkq - 0 5";
  position* pos = eval_setup(fen);
  const int cold = full_eval(pos);
  EXPECT_EQ(search_stats.pht_hit, 0u);
  const int warm = full_eval(pos);
  EXPECT_EQ(search_stats.pht_hit, 1u);
  EXPECT_EQ(warm, cold);

  // Knights out and back: the same pawn structure, found in the table.
  const move_word out_w = make_move_word(S_MOVE, sq("f3"), sq("g1"), WHT);
  const move_word out_b = make_move_word(S_MOVE, sq("f6"), sq("g8"), BLK);
  const move_word back_w = make_move_word(S_MOVE, sq("g1"), sq("f3"), WHT);
  const move_word back_b = make_move_word(S_MOVE, sq("g8"), sq("f6"), BLK);
  for (move_word m : {out_w, out_b, back_w, back_b}) make_table[move_kind_of(m)](m, pos);
  const uint32_t hits = search_stats.pht_hit;
  const int after_moves = full_eval(pos);
  EXPECT_EQ(search_stats.pht_hit, hits + 1);
  pht_clear();
  EXPECT_EQ(full_eval(pos), after_moves);
  EXPECT_EQ(after_moves, cold);
}

TEST(PawnHash, FourSlotsThenTheFourthIsReplaced) {
  position* pos = eval_setup(START_FEN);
  const uint32_t first = pos->phk % pht_entries;
  // Other structures, written through the table's store as the evaluation
  // writes them (so that a clear finds them).
  for (uint32_t i = 0; i < 4; ++i) {
    pht_entry e{};
    e.pawnbrd = 0x100ull << i;
    e.key = 7 + i;
    pht_store((first + i) % pht_entries, e);
  }
  uint32_t slot = 0;
  EXPECT_EQ(pht_probe(pos, &slot), 0);
  EXPECT_EQ(slot, (first + 3) % pht_entries);
  full_eval(pos);
  EXPECT_TRUE(pht_matches(&pht[(first + 3) % pht_entries], pos->brdP[WHT] | pos->brdP[BLK], pos->phk));
  EXPECT_EQ(pht[first].key, 7u);
  // An empty slot among the four is taken first.
  pht_clear();
  pht_entry other{};
  other.pawnbrd = 1;
  pht_store(first, other);
  EXPECT_EQ(pht_probe(pos, &slot), 0);
  EXPECT_EQ(slot, (first + 1) % pht_entries);
}

TEST(PawnHash, AllocationRefusesImpossibleSizes) {
  const uint32_t before = pht_entries;
  EXPECT_EQ(pht_alloc(0), -1);
  EXPECT_EQ(pht_alloc(uint64_t{1} << 40), -1);  // beyond 32-bit counts
  EXPECT_EQ(eht_alloc(0), -1);
  EXPECT_EQ(pht_entries, before);
  ASSERT_EQ(eht_alloc(16), 0);
  position* pos = eval_setup(START_FEN);
  eht_entry* e = nullptr;
  EXPECT_EQ(eht_probe(pos, &e), 0);
  eht_store(e, pos->hk1, -42, eht_tag(pos));
  EXPECT_EQ(eht_probe(pos, &e), 1);
  EXPECT_EQ(e->score, -42);
  eht_clear();
  EXPECT_EQ(eht_probe(pos, &e), 0);
}
