/*
 * Checks the small helpers and constants that a search node builds on: the score scale, the depth
 * left, the history bits, the table of best lines and the stop flags. The helpers share globals,
 * and at_horizon, node_remaining and pv_take_child_line read iteration_depth, so the tests set it
 * before calling them. Budgets and extensions count 128 to a ply. Expected values are mostly
 * literal numbers, so a change in rounding, packing or layout shows up here.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "board/move.h"
#include "search/frame.h"

TEST(SearchFrame, ScoreScale) {
  EXPECT_EQ(MATE, 32000);
  EXPECT_EQ(NO_SCORE, 32767);
  // mated at ply 2 with the root to move: a mate in one scores 31996
  EXPECT_EQ(mated_score(2), -31996);
  EXPECT_EQ(-mated_score(2), 31996);
  // 31996 lies below ROOT_BETA and the score for being mated at ply 3 lies above ROOT_ALPHA, so
  // neither mate touches a bound of the root window.
  EXPECT_LT(-mated_score(2), ROOT_BETA);
  EXPECT_GT(mated_score(3), ROOT_ALPHA);
  EXPECT_LT(mated_score(3), -mated_score(2));  // nearer mates lie further from zero
  EXPECT_GT(mated_score(4), mated_score(2));
  EXPECT_TRUE(is_no_score(NO_SCORE));
  EXPECT_TRUE(is_no_score(-NO_SCORE));
  EXPECT_FALSE(is_no_score(MATE));
  EXPECT_FALSE(is_no_score(0));
}

TEST(SearchFrame, RemainingDepthTruncatesTowardZero) {
  struct row {
    int32_t budget;
    uint32_t ply;
    int32_t remaining;
  };
  // The depth left is 10 - ply plus budget / 128, with the budget divided on its own. A budget of
  // -1 at ply 3 gives 7 + 0 = 7, while dividing 7 * 128 - 1 as one sum would give 6. Negative
  // results come back unclamped, as in 10 - 12 = -2.
  const row rows[] = {
      {0, 3, 7},   {-1, 3, 7},    {-127, 3, 7},  {-128, 3, 6}, {-129, 3, 6},
      {127, 3, 7}, {128, 3, 8},   {-256, 3, 5},  {0, 10, 0},   {-1280, 1, -1},
      {0, 12, -2}, {-1408, 1, -2},
  };
  for (const row& r : rows) EXPECT_EQ(remaining_depth(r.budget, r.ply, 10), r.remaining) << r.budget;

  // Unlike remaining_depth, the next two helpers take the depth from this global. The horizon is
  // reached once no whole ply is left: at ply 9 a budget of -128 leaves 1 - 1 = 0.
  iteration_depth = 10;
  EXPECT_TRUE(at_horizon(0, 0, 10));
  EXPECT_FALSE(at_horizon(0, 0, 9));
  EXPECT_FALSE(at_horizon(-128, 0, 8));
  EXPECT_TRUE(at_horizon(-128, 0, 9));
  EXPECT_FALSE(at_horizon(-128, 128, 9));  // an extension of a ply lifts it
  EXPECT_FALSE(at_horizon(-1, 0, 9));
  EXPECT_EQ(node_remaining(0, 0, 12), -1);  // kept in ply_state never below -1
  EXPECT_EQ(node_remaining(0, 0, 11), -1);
  // Budget and extension are added before the division: 64 + 64 makes one ply, so 5 + 1 = 6. Two
  // separate divisions would give 5.
  EXPECT_EQ(node_remaining(64, 64, 5), 6);
  EXPECT_EQ(node_remaining(-NULL_MOVE_REDUCTION, 0, 3), 5);
}

TEST(SearchFrame, PathHistoryMovesOneStepUp) {
  struct row {
    uint32_t path_in, ext_in, path_out, ext_out;
  };
  const row rows[] = {
      // parent bits become grandparent bits; the oldest bits fall off
      {PF_CAPTURE_1 | PF_CHECKED_1, 0, 0, PF_CAPTURE_2 | PF_CHECKED_2},
      {PF_CAPTURE_2 | PF_CHECKED_2, 0, 0, PF_CAPTURE_3 | PF_CHECKED_3},
      {PF_CAPTURE_3 | PF_CHECKED_3, 0, 0, 0},
      // other bits stay in path_flags, the node's own parent bits stay
      {PF_PV_EXT | PF_CHECK_B | PF_NARROW | PF_CAPTURE_1, PF_CHECKED_1 | PF_RECAP_A,
       PF_PV_EXT | PF_CHECK_B | PF_NARROW, PF_CHECKED_1 | PF_RECAP_A | PF_CAPTURE_2},
      // stale history in ext_flags is overwritten
      {0, PF_CAPTURE_2 | PF_CHECKED_3, 0, 0},
  };
  for (const row& r : rows) {
    uint32_t path = r.path_in, ext = r.ext_in;
    shift_path_history(&path, &ext);
    EXPECT_EQ(path, r.path_out) << std::hex << r.path_in;
    EXPECT_EQ(ext, r.ext_out) << std::hex << r.path_in;
  }
}

TEST(SearchFrame, EndMarkerWords) {
  // The from-square field of a marker word holds the reason the line ended, so these numbers must
  // stay distinct.
  EXPECT_EQ(PV_END_DRAW, make_move_word(MARK_SUB, 0, 0, 0));
  EXPECT_EQ(PV_END_FIRST_CUT, make_move_word(MARK_SUB, 1, 0, 0));
  EXPECT_EQ(PV_END_RESEARCH_CUT, make_move_word(MARK_SUB, 3, 0, 0));
  EXPECT_EQ(PV_END_SPLIT_CUT, make_move_word(MARK_SUB, 4, 0, 0));
}

TEST(SearchFrame, ChildLineCopiedUpToDepthPlusTen) {
  for (auto& row : pv_table)
    for (auto& w : row) w = 0;
  // Depth 5 puts the last copied column at 15, so column 16 keeps its zero. Row 3 starts on its
  // diagonal, which takes the move itself.
  iteration_depth = 5;
  for (uint32_t k = 0; k < uint32_t(PV_SIZE); ++k) pv_table[4][k] = 1000 + k;
  pv_take_child_line(3, 77);
  EXPECT_EQ(pv_table[3][3], 77u);
  for (uint32_t k = 4; k <= 15; ++k) EXPECT_EQ(pv_table[3][k], 1000 + k) << k;
  EXPECT_EQ(pv_table[3][16], 0u);
  EXPECT_EQ(pv_table[3][2], 0u);

  // deep iterations and the last row stay inside the table
  iteration_depth = 40;
  // 40 + 10 would be column 50, so the copy has to stop at column 47, the last one.
  pv_take_child_line(46, 5);
  EXPECT_EQ(pv_table[46][46], 5u);
  EXPECT_EQ(pv_table[46][47], pv_table[47][47]);
  pv_take_child_line(47, 6);
  EXPECT_EQ(pv_table[47][47], 6u);
  pv_take_child_line(48, 7);  // no such row: nothing written
}

TEST(SearchFrame, PvStackLayoutAndClear) {
  static_assert(offsetof(pv_element, iteration) == 0);
  static_assert(offsetof(pv_element, score) == 4);
  static_assert(offsetof(pv_element, move) == 8);
  static_assert(offsetof(pv_element, pv) == 12);
  static_assert(offsetof(pv_stack, pvelm) == 4);
  pvstack.sp = 3;
  pvstack.pvelm[2].score = 40;
  pvstack.pvelm[2].pv[1][1] = 9;
  clear_pvstack();
  EXPECT_EQ(pvstack.sp, 0);
  EXPECT_EQ(pvstack.pvelm[2].score, 0);
  EXPECT_EQ(pvstack.pvelm[2].pv[1][1], 0u);
}

TEST(SearchFrame, ResetClearsEveryCounterButPawnHashUsage) {
  uint32_t* words = reinterpret_cast<uint32_t*>(&search_stats);
  const size_t n = sizeof search_stats / sizeof(uint32_t);
  // Each word gets its own nonzero value, so a counter the reset misses fails under its index. The
  // struct is treated as a plain run of 32-bit words.
  for (size_t i = 0; i < n; ++i) words[i] = uint32_t(i + 1);
  reset_search_stats();
  const size_t kept = offsetof(search_statistics, pht_usage) / sizeof(uint32_t);
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(words[i], i == kept ? uint32_t(i + 1) : 0u) << i;
}

TEST(SearchFrame, StopFlags) {
  ctl_stopnow = ctl_time_elapsed = 0;
  EXPECT_FALSE(stop_requested());
  ctl_time_elapsed = 1;
  EXPECT_TRUE(stop_requested());
  ctl_time_elapsed = 0;
  ctl_stopnow = 1;
  EXPECT_TRUE(stop_requested());
  ctl_stopnow = 0;
  ctl_split_abort = 1;  // checked apart, after a child search
  EXPECT_FALSE(stop_requested());
  // The flags are global, so they go back to 0 for the tests that follow.
  ctl_split_abort = 0;
}
