// Passed pawns and races: the hand-worked values of the terms, the race
// rule with and without the tables.
#include <gtest/gtest.h>

#include "egtb/egtb.h"
#include "egtb/probe_eval.h"
#include "tests/eval/eval_fixture.h"

using namespace evtest;

namespace {

// Race value after a full evaluation has filled pawn_entry.
int race_of(const char* fen) {
  position* pos = eval_setup(fen);
  full_eval(pos);
  EXPECT_TRUE(pos->pawn_entry.passW && pos->pawn_entry.passB) << fen;
  return eval_pawn_race(&pos->pawn_entry, pos);
}

int passed_term_of(const char* fen) {
  position* pos = eval_setup(fen);
  full_eval(pos);
  return eval_passed_pawns(pos);
}

struct tables_on {
  tables_on() { init_ok = egtb_init(TARVISH_TEST_DATA_DIR "/gaviota", 4) >= 4; }
  ~tables_on() { egtb_enabled = 0; }
  bool init_ok;
};

}  // namespace

TEST(PawnRace, StaticRule) {
  egtb_enabled = 0;
  struct race_case {
    const char* fen;
    int value;
    const char* why;
  };
  const race_case cases[] = {
      // Black's h-pawn two moves ahead and out of reach: -V either way; six men, V = 150
      {"7k/8/8/3p4/3P3p/P7/8/K7 w - - 0 1", -150, "Black two moves ahead, White to move"},
      {"7k/8/8/3p4/3P3p/P7/8/K7 b - - 0 1", -150, "Black two moves ahead, Black to move"},
      // The b6 pawn is inside the black king's reach (reach 3, the square
      // three ranks ahead lies past b8 and counts as b8), but its own king
      // escorts it: unstoppable, two moves ahead of h5. Four men, V = 300.
      {"8/K7/1P6/3k3p/8/8/8/8 b - - 0 1", 300, "escorted past the reach"},
      // Without the escort the king stops it and nobody wins.
      {"6K1/8/1P6/3k3p/8/8/8/8 b - - 0 1", 0, "stoppable"},
      // a7 one move from queening, e7 four: the static rule gives White the race
      {"8/P1k1p3/5K2/8/8/8/8/8 w - - 0 1", 300, "White a move ahead and to move"},
  };
  for (const race_case& c : cases) EXPECT_EQ(race_of(c.fen), c.value) << c.why << ": " << c.fen;
}

TEST(PawnRace, TablesDecideWhenLoaded) {
  tables_on tables;
  ASSERT_TRUE(tables.init_ok);
  ASSERT_EQ(egtb_enabled, 1);
  // White queens first, but the tables know the black king and e-pawn hold it.
  const char* drawn = "8/P1k1p3/5K2/8/8/8/8/8 w - - 0 1";
  position* pos = eval_setup(drawn);
  full_eval(pos);
  const uint32_t tries = search_stats.egtb_eval_tries, hits = search_stats.egtb_eval_hits;
  EXPECT_EQ(eval_pawn_race(&pos->pawn_entry, pos), 0);
  EXPECT_EQ(search_stats.egtb_eval_tries, tries + 1);
  EXPECT_EQ(search_stats.egtb_eval_hits, hits + 1);
  // The probe itself: kings and one pawn each, the draw as 0 moves.
  int out = 12345;
  EXPECT_EQ(egtb_probe_eval(&out, WHT, pos->brdK[WHT], pos->brdK[BLK], pos->brdP[WHT], pos->brdP[BLK], pos), 1);
  EXPECT_EQ(out, 0);
  // No table for the material: nothing, out unchanged.
  out = 12345;
  EXPECT_EQ(egtb_probe_pawns(&out, WHT, pos->brdK[WHT], pos->brdK[BLK], pos->brdP[WHT] | (bitboard{1} << sq("b2")),
                             pos->brdP[BLK] | (bitboard{1} << sq("h7")) | (bitboard{1} << sq("g7")) |
                                 (bitboard{1} << sq("f7")) | (bitboard{1} << sq("d7"))),
            0);
  EXPECT_EQ(out, 12345);
  // A win for the side to move, Black: -V.
  EXPECT_EQ(race_of("8/8/8/8/8/7P/p7/1k4K1 b - - 0 1"), -300);
  // Tables off: the probe answers nothing and the static rule decides.
  pos = eval_setup(drawn);
  egtb_enabled = 0;
  out = 12345;
  EXPECT_EQ(egtb_probe_eval(&out, WHT, pos->brdK[WHT], pos->brdK[BLK], pos->brdP[WHT], pos->brdP[BLK], pos), 0);
  EXPECT_EQ(out, 12345);
  EXPECT_EQ(race_of(drawn), 300);
}

TEST(PassedPawns, HandWorkedTerms) {
  egtb_enabled = 0;
  // b7 blocked by a rook on b8, all_b_pcs 900: -49 + (6 x 9) / 2; the king
  // on a1 is behind the pawn, no escort.
  EXPECT_EQ(passed_term_of("1r5k/1P6/8/8/8/8/8/K7 w - - 0 1"), -22);
  // Rook and pawn against rook, the defending king in front: 0.
  EXPECT_EQ(passed_term_of("4k3/8/8/8/4P3/3K4/r7/7R w - - 0 1"), 0);
  // the same with the defender away and the king beside its pawn: the
  // ordinary term, escort 12 on the fifth rank and 4 x 9 for the free square.
  EXPECT_EQ(passed_term_of("k7/8/8/3KP3/8/8/r7/7R w - - 0 1"), 12 + 4 * 9);
  // and with the king behind its pawn: 0 again
  EXPECT_EQ(passed_term_of("k7/8/8/4P3/8/4K3/r7/7R w - - 0 1"), 0);
}
