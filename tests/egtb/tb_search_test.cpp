// The search-time tablebase probe: exact scores, the verification bonus,
// and whole searches of four-men endings with and without the tables.
#include <gtest/gtest.h>

#include <cmath>

#include "egtb/egtb.h"
#include "tests/egtb/egtb_test_support.h"
#include "tests/search/analysis_fixture.h"

namespace {

// Tablebases on for one test, as they were afterwards.
struct tables_on {
  int enabled = egtb_enabled, most = egtb_max_pieces;
  bool ok = false;
  tables_on() { ok = egtb_init(TEST_TABLES, 8) >= 4; }
  ~tables_on() {
    egtb_enabled = enabled;
    egtb_max_pieces = most;
  }
};

// The table's answer for the loaded position, in moves.
int table_moves(const position* pos) {
  int n = 0;
  EXPECT_EQ(egtb_probe_moves(pos, egtb_ep_square(pos), &n), TB_ANSWERED);
  return n;
}

TEST(TbSearch, ExactScoresAndTheDistanceBonus) {
  EXPECT_EQ(egtb_exact_score(3, 6), 31988);
  EXPECT_EQ(egtb_exact_score(-3, 6), -31988);
  EXPECT_EQ(egtb_exact_score(0, 6), 0);
  EXPECT_EQ(int(150 + egtb_distance_bonus(2)), 735);
  EXPECT_NEAR(egtb_distance_bonus(40), 301.7, 0.05);
  EXPECT_DOUBLE_EQ(egtb_distance_bonus(60), 213.36140408349954);
  // The three pieces join.
  EXPECT_NEAR(egtb_distance_bonus(55), egtb_distance_bonus(56), 1e-9);
  EXPECT_DOUBLE_EQ(egtb_distance_bonus(25), 400.0);
}

TEST(TbSearch, ProbeOfTheLivePosition) {
  tables_on t;
  ASSERT_TRUE(t.ok);
  anatest::analysis_mode mode;
  ASSERT_TRUE(anatest::load_fen("8/8/8/4k3/8/8/3QK3/8 w - - 0 1"));
  position* pos = &the_position;
  const int n = table_moves(pos);
  ASSERT_GT(n, 0);
  iteration_depth = 6;
  max_ply = 35;
  int out = 0;
  // Forced: the exact score at this ply.
  egtb_force_exact = 1;
  EXPECT_EQ(egtb_probe_search(&out, 1, -100, 100, pos), 1);
  egtb_force_exact = 0;
  EXPECT_EQ(out, egtb_exact_score(n, pos->crntply));
  // A window inside the mate zone takes the exact path too.
  EXPECT_EQ(egtb_probe_search(&out, 1, 31950, 31990, pos), 1);
  EXPECT_EQ(out, egtb_exact_score(n, pos->crntply));
  // Otherwise a verification score plus the bonus: well above a queen.
  reset_search_stats();
  EXPECT_EQ(egtb_probe_search(&out, 1, -32000, 32000, pos), 1);
  EXPECT_GT(out, 1000 + 213);
  EXPECT_LT(out, 31000);
  EXPECT_EQ(search_stats.egtb_search, 1u);
  EXPECT_GT(search_stats.mid_nodes, 0u);
  // From search_mid only after a capture or promotion.
  pos->ply[0].move = make_move_word(K_MOVE, sq("e1"), sq("e2"), WHT);
  EXPECT_EQ(egtb_probe_search(&out, 0, -32000, 32000, pos), 0);
  // A stop gives no score.
  ctl_stopnow = 1;
  EXPECT_EQ(egtb_probe_search(&out, 1, -32000, 32000, pos), 0);
  ctl_stopnow = 0;
}

TEST(TbSearch, SearchGivesTheTablesResult) {
  struct tb_case {
    const char* fen;
  };
  const tb_case cases[] = {
      {"8/8/8/4k3/8/8/3QK3/8 w - - 0 1"},   // KQK, White mates
      {"4k3/8/4K3/4P3/8/8/8/8 b - - 0 1"},  // KPK, Black is mated
  };
  tables_on t;
  ASSERT_TRUE(t.ok);
  for (const tb_case& c : cases) {
    ASSERT_TRUE(anatest::load_fen(c.fen));
    const int n = table_moves(&the_position);
    ASSERT_NE(n, 0) << c.fen;
    const anatest::analysis a = anatest::analyse(c.fen, 6);
    // Best play from the root reaches ply 3 one move nearer the end.
    const int nearer = n > 0 ? n - 1 : n + 1;
    EXPECT_EQ(a.score, egtb_exact_score(nearer, 3)) << c.fen;
    EXPECT_GT(search_stats.egtb_exact, 0u) << c.fen;
  }
}

TEST(TbSearch, VerificationScoresAgreeWithTheTables) {
  // Three- and four-men positions; the table's answer in moves beside.
  struct row {
    const char* fen;
    int moves;
  };
  const row rows[] = {
      {"8/8/8/4k3/8/8/3QK3/8 w - - 0 1", 7},      {"8/8/8/8/4k3/8/2K5/R7 b - - 0 1", -13},
      {"4k3/8/4K3/4P3/8/8/8/8 b - - 0 1", -12},   {"8/8/3k4/8/8/2K5/1Q6/6r1 w - - 0 1", 10},
      {"8/8/3k4/8/8/2K5/1Q6/6r1 b - - 0 1", -28}, {"8/8/1k6/8/8/8/2P5/2K5 w - - 0 1", 0},
      {"8/8/8/4k3/8/8/2NNK3/8 w - - 0 1", 0},     {"8/8/8/3k4/8/2n5/8/2K1R3 b - - 0 1", 0},
      {"8/8/4k3/8/8/8/1PK5/7b w - - 0 1", 0},     {"8/6k1/8/8/3p4/8/3P4/3K4 w - - 0 1", 0},
  };
  tables_on t;
  ASSERT_TRUE(t.ok);
  anatest::analysis_mode mode;
  for (const row& r : rows) {
    ASSERT_TRUE(anatest::load_fen(r.fen));
    position* pos = &the_position;
    ASSERT_EQ(table_moves(pos), r.moves) << r.fen;
    iteration_depth = 4;
    max_ply = 35;
    // Where the table has a winner the verification search alone sees
    // who is better.
    const int v = egtb_verify_search(-32000, 32000, 3, pos);
    const int sign = (r.moves > 0) - (r.moves < 0);
    if (sign != 0) {
      EXPECT_EQ((v > 0) - (v < 0), sign) << r.fen << " verification " << v;
    }
    // With the table's bonus a win scores above the smallest distance
    // bonus, a loss below its negation; a draw keeps at most a sixth of the
    // verification score (and the ply).
    int out = 0;
    reset_search_stats();
    ASSERT_EQ(egtb_probe_search(&out, 1, -32000, 32000, pos), 1) << r.fen;
    EXPECT_EQ(search_stats.egtb_search, 1u);
    if (sign != 0) {
      EXPECT_GT(sign * out, 213) << r.fen;
    } else {
      EXPECT_LE(std::abs(out), std::abs(v) / 6 + 1) << r.fen << " verification " << v;
    }
  }
}

TEST(TbSearch, WithoutTablesTheSearchStillPlaysSoundMoves) {
  const int saved = egtb_enabled;
  egtb_enabled = 0;
  const anatest::analysis a = anatest::analyse("8/8/8/4k3/8/8/3QK3/8 w - - 0 1", 6);
  egtb_enabled = saved;
  EXPECT_GT(a.score, 1500);
  EXPECT_LT(a.score, 31000);
  EXPECT_EQ(search_stats.egtb_tries, 0u);
  // The queen is not left where the king takes it.
  EXPECT_NE(anatest::coord(a.best), "d2d4");
}

}  // namespace
