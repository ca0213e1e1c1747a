// The one-ply line of a short clock: every root move compared, mate and
// stalemate seen, and its move the first one the first iteration searches.
#include <gtest/gtest.h>

#include "engine/time_state.h"
#include "search/one_ply.h"
#include "tests/search/analysis_fixture.h"

namespace {

// Qe4-a8 mates (the rook on b6 is pinned); the root's captures come first.
const char* MATE_IN_ONE = "8/8/kr2R1p1/1pB4p/4Q3/2p5/2P3PP/7K w - - 0 1";

TEST(OnePly, FindsTheMateAndLeadsTheFirstIteration) {
  anatest::analysis_mode mode;
  ASSERT_TRUE(anatest::load_fen(MATE_IN_ONE));
  position* pos = &the_position;
  const move_word mate = srchtest::mv(pos, "e4", "a8");
  EXPECT_EQ(search_one_ply(pos), -mated_score(2));
  EXPECT_TRUE(same_move(saved_pv_table[1][1], mate));
  EXPECT_EQ(saved_pv_table[1][2], 0u);
  EXPECT_EQ(saved_pv_depth, 1);

  // The first iteration's root: the entry names the move and cannot end the
  // node, and the picker hands that move out first, before the captures.
  iteration_depth = FIRST_ITERATION_DEPTH;
  srchtest::prepare_node(pos, NT_PV);
  pos->ply[1].lists.pk.remaining = int32_t(FIRST_ITERATION_DEPTH) - 1;
  uint32_t r = 0;
  ht_entry* e = ht_probe(NT_PV, &r, 0, pos);
  EXPECT_TRUE(r & HT_R_MATCH);
  EXPECT_FALSE(r & (HT_R_CUT | HT_R_NARROW));
  EXPECT_TRUE(same_move(next_move_top(&pos->ply[1].lists, r, pos), mate));
  ht_release(r, e);
}

// White Kc7, Be5 and four pawns against Ka8, a7 and a knight: Bxh2 wins the
// knight and stalemates. Any other move keeps three pawns more.
TEST(OnePly, SeesTheStalemateOfACapture) {
  anatest::analysis_mode mode;
  ASSERT_TRUE(anatest::load_fen("k7/p1K5/P7/4B3/8/8/3PPP1n/8 w - - 0 1"));
  position* pos = &the_position;
  EXPECT_GT(search_one_ply(pos), 400);
  EXPECT_FALSE(same_move(saved_pv_table[1][1], srchtest::mv(pos, "e5", "h2")));
}

}  // namespace
