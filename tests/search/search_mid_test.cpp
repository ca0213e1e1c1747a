/*
 * Runs search_mid on whole positions and checks the score, the line left in pv_table, the node
 * count and that the board comes back unchanged. search_setup supplies the depth through
 * iteration_depth and clears the tables, so each run starts from the same state. The mid_nodes
 * counter tells a node that was really searched from one that ended in a draw on entry.
 */
#include <gtest/gtest.h>

#include "tests/search/search_fixture.h"

using namespace srchtest;

namespace {

// Searches from the root with the full window and no extra budget, so iteration_depth alone sets
// the depth.
int32_t search_root(position* pos) { return search_mid(ROOT_ALPHA, ROOT_BETA, 0, 0, NT_PV, pos); }

// After a search the position is as it was and no node still claims an entry.
void expect_clean(const position* pos, uint64_t hk1) {
  // The ply and the hash key together show that each move made was taken back. The scan runs on
  // through the spare entries behind the table proper, since a claim could be left there too.
  EXPECT_EQ(pos->crntply, 1u);
  EXPECT_EQ(pos->hk1, hk1);
  uint32_t claimed = 0;
  for (uint32_t i = 0; i < ht_entries + HT_SPARE_ENTRIES; ++i) claimed += (ht_flags(&ht[i]) & HT_INUSE) != 0;
  EXPECT_EQ(claimed, 0u);
}

struct root_case {
  const char* name;
  const char* fen;
  uint32_t depth;
  int32_t score;
};

// A mate by the root's own move scores MATE - 4 at depth 2 and at depth 4 alike: the score depends
// on the distance to the mate, not on the search depth.
TEST(SearchMid, ScoresAtAFixedDepth) {
  const root_case cases[] = {
      {"white mates in one", "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 2, MATE - 4},
      {"black mates in one", "r5k1/8/8/8/8/8/5PPP/6K1 b - - 0 1", 2, MATE - 4},
      {"mate in one found at depth 4 too", "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 4, MATE - 4},
      {"checkmated", "R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", 3, mated_score(1)},
      {"stalemated", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 3, 0},
  };
  for (const root_case& c : cases) {
    position* pos = search_setup(c.fen, c.depth);
    const uint64_t hk1 = pos->hk1;
    EXPECT_EQ(search_root(pos), c.score) << c.name;
    expect_clean(pos, hk1);
  }
}

TEST(SearchMid, TheMatingMoveHeadsTheLine) {
  position* pos = search_setup("6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 3);
  ASSERT_EQ(search_root(pos), MATE - 4);
  EXPECT_TRUE(same_move(pv_table[1][1], mv(pos, "a1", "a8")));
}

// White could mate at once, yet the repetition flag wins: the node returns 0 before it is counted
// and leaves only the draw marker in the line.
TEST(SearchMid, RepetitionOnEntryIsADraw) {
  position* pos = search_setup("6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 3);
  pos->pflg |= F_rep_draw;
  EXPECT_EQ(search_root(pos), 0);
  EXPECT_EQ(pv_table[1][1], PV_END_DRAW);
  EXPECT_EQ(search_stats.mid_nodes, 0u);
}

TEST(SearchMid, PerpetualCheckOnTheSearchPathIsADraw) {
  // Black is a pawn up with queens on; Qe8+ Kh7 Qh5+ Kg8 Qe8+ repeats.
  position* pos = search_setup("6k1/6p1/8/8/8/8/4Q2K/q7 w - - 0 1", 5);
  // The static score has to be clearly negative, or a result of 0 would not prove that the
  // repetition was found. Five plies just suffice: the position after the fifth is the one after
  // the first.
  pos->ply[1].lists.pk.remaining = 0;
  const int32_t stand = evaluate(-MATE, MATE, pos);
  ASSERT_LT(stand, -100);
  const uint64_t hk1 = pos->hk1;
  EXPECT_EQ(search_root(pos), 0);
  EXPECT_TRUE(same_move(pv_table[1][1], mv(pos, "e2", "e8")));
  expect_clean(pos, hk1);
}

TEST(SearchMid, FiftyMoveCountRunsOutAtAHundredPlies) {
  const char* fen = "7k/8/8/8/8/8/8/1Q4K1 w - - 0 1";
  position* pos = search_setup(fen, 3);
  EXPECT_GT(search_root(pos), 1000);

  // Every move here is reversible: at 99 the root is searched and each
  // child stands at 100, where the draw can be claimed before it counts.
  pos = search_setup(fen, 3);
  // The root is counted, but its children return the draw on entry, which leaves mid_nodes at 1.
  pos->fifty_count = 99;
  EXPECT_EQ(search_root(pos), 0);
  EXPECT_EQ(search_stats.mid_nodes, 1u);
  EXPECT_EQ(pos->fifty_count, 99);

  pos = search_setup(fen, 3);
  pos->fifty_count = 100;
  EXPECT_EQ(search_root(pos), 0);
  EXPECT_EQ(pv_table[1][1], PV_END_DRAW);
  EXPECT_EQ(search_stats.mid_nodes, 0u);
}

// A score of 0 in a row also means that the node must end on entry, which the loop checks
// separately.
struct fifty_case {
  const char* name;
  const char* fen;
  uint16_t count;
  uint32_t depth;
  int32_t score;
};

TEST(SearchMid, MateOnTheHundredthPlyIsNoDraw) {
  const fifty_case cases[] = {
      {"the hundredth ply mates", "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 99, 2, MATE - 4},
      {"mated with the count run out", "R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", 100, 3, mated_score(1)},
      {"in check with an answer", "R5k1/5pp1/8/8/8/8/8/6K1 b - - 0 1", 100, 3, 0},
      {"in double check with an answer", "R5k1/5pp1/7N/8/8/8/8/6K1 b - - 0 1", 100, 3, 0},
  };
  // In the double check only a king move can help, and Kh7 is free, so that row is a draw and not
  // a mate.
  for (const fifty_case& c : cases) {
    position* pos = search_setup(c.fen, c.depth);
    pos->fifty_count = c.count;
    const uint64_t hk1 = pos->hk1;
    EXPECT_EQ(search_root(pos), c.score) << c.name;
    // A check that can be answered leaves the draw: the node ends on entry.
    if (c.score == 0) {
      EXPECT_EQ(pv_table[1][1], PV_END_DRAW) << c.name;
      EXPECT_EQ(search_stats.mid_nodes, 0u) << c.name;
    }
    expect_clean(pos, hk1);
  }
}

TEST(SearchMid, StopFlagsGiveNoScore) {
  // Either flag alone must stop the search. The second call reuses the position without a new
  // set-up, and both flags are lowered again for the tests that follow.
  position* pos = search_setup(START_FEN, 4);
  ctl_stopnow = 1;
  EXPECT_EQ(search_root(pos), NO_SCORE);
  ctl_stopnow = 0;
  ctl_time_elapsed = 1;
  EXPECT_EQ(search_root(pos), NO_SCORE);
  ctl_time_elapsed = 0;
}

TEST(SearchMid, SameResultTwiceFromACleanStart) {
  const char* fen = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";
  position* pos = search_setup(fen, 4);
  const uint64_t hk1 = pos->hk1;
  const int32_t first = search_root(pos);
  // Saved now, because the second search_setup resets the statistics. That set-up also clears the
  // hash, killer and history tables; anything left in them could change the node count.
  const uint32_t nodes = search_stats.mid_nodes;
  expect_clean(pos, hk1);
  pos = search_setup(fen, 4);
  EXPECT_EQ(search_root(pos), first);
  EXPECT_EQ(search_stats.mid_nodes, nodes);
  EXPECT_LT(std::abs(first), 1000);
}

TEST(SearchMid, DeepNodesHandTheirChildrenToQuiescence) {
  // A node three plies short of the records with a budget of forty plies:
  // the line must still end inside them.
  position* pos = search_setup("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4", 6);
  // The last ply at which search_mid still searches a node itself; one ply deeper the children
  // belong to quiescence. The ply is simply set, with no moves made to reach it.
  const uint32_t ply = QUIESCENCE_ONLY_PLY - 1;
  pos->crntply = ply;
  const uint64_t hk1 = pos->hk1;
  const int32_t v = search_mid(ROOT_ALPHA, ROOT_BETA, 40 * PLY_UNIT, 0, NT_PV, pos);
  EXPECT_FALSE(is_no_score(v));
  EXPECT_LT(std::abs(v), 1000);
  EXPECT_EQ(pos->crntply, ply);
  EXPECT_EQ(pos->hk1, hk1);
  EXPECT_EQ(search_stats.mid_nodes, 1u);  // only the node itself
}

}  // namespace
