/*
 * Checks the two memories used to order quiet moves: killers kept per ply in kt, with kt_slot
 * naming the next slot to fill, and history counts kept per side, half and from-to index. Both are
 * globals, so the fixture clears them and sets up the start position before each test.
 * store_killer is given its ply, while update_history reads pos->crntply and iteration_depth,
 * which must be set first. age_history takes no position and goes by the side to move in
 * the_position.
 */
#include <gtest/gtest.h>

#include "board/move.h"
#include "search/frame.h"
#include "search/killers.h"
#include "tests/support/fixtures.h"

namespace {

const uint32_t NF3 = make_move_word(S_MOVE, sq("g1"), sq("f3"), WHT);
const uint32_t E4 = make_move_word(P_MOVE, sq("e2"), sq("e4"), WHT);
const uint32_t D4 = make_move_word(P_MOVE, sq("d2"), sq("d4"), WHT);
const uint32_t BC4 = make_move_word(G_MOVE, sq("f1"), sq("c4"), WHT);

class Killers : public ::testing::Test {
 protected:
  void SetUp() override {
    pos = setup_fen(START_FEN);
    clear_kt();
    clear_history();
  }
  position* pos = nullptr;
};

}  // namespace

TEST_F(Killers, SameMoveTwiceKeepsOneCopy) {
  store_killer(NF3, 4, pos);
  // the same move with other generator flags and ordering key
  store_killer(NF3 | MV_UNCLEAR | (0x55u << 24), 4, pos);
  EXPECT_EQ(kt[4][0], NF3);
  EXPECT_EQ(kt[4][1], 0u);
  // The repeat must not advance the slot either, or it would use up room meant for a different
  // move.
  EXPECT_EQ(kt_slot[4], 1);
}

TEST_F(Killers, SlotsFillInTurnAndWrap) {
  const uint32_t moves[] = {NF3, E4, D4, BC4};
  for (uint32_t m : moves) store_killer(m, 2, pos);
  EXPECT_EQ(kt[2][0], BC4);  // the fourth overwrites the oldest
  EXPECT_EQ(kt[2][1], E4);
  EXPECT_EQ(kt[2][2], D4);
  // Three slots per ply: the stores go to 0, 1, 2 and 0 again, so slot 1 is next.
  EXPECT_EQ(kt_slot[2], 1);
  EXPECT_EQ(kt[3][0], 0u);  // other plies untouched
}

TEST_F(Killers, SkippedMoves) {
  const uint32_t capture = make_move_word(SXP, sq("f3"), sq("e5"), WHT) | MV_TACTICAL;
  const uint32_t null_move = make_move_word(NULL_MOVE, 0, 0, WHT);
  store_killer(capture, 5, pos);
  store_killer(null_move, 5, pos);
  // The check flag is read from the record of the ply being stored, so only ply 6 is affected.
  pos->ply[6].incheck = 1;
  store_killer(NF3, 6, pos);
  EXPECT_EQ(kt[5][0], 0u);
  EXPECT_EQ(kt_slot[5], 0);
  EXPECT_EQ(kt[6][0], 0u);
  EXPECT_EQ(kt_slot[6], 0);
  store_killer(NF3, 48, pos);  // no such ply: ignored
}

TEST_F(Killers, ClearDeepKeepsPliesZeroAndOne) {
  for (uint32_t p = 0; p < uint32_t(PLY_RECORDS); ++p) store_killer(E4, p, pos);
  clear_kt_deep();
  EXPECT_EQ(kt[0][0], E4);
  EXPECT_EQ(kt[1][0], E4);
  EXPECT_EQ(kt_slot[1], 1);
  for (int p = 2; p < PLY_RECORDS; ++p) {
    EXPECT_EQ(kt[p][0], 0u) << p;
    EXPECT_EQ(kt_slot[p], 0) << p;
  }
}

TEST_F(Killers, ShiftMovesTwoPliesNearerTheRoot) {
  // Each entry carries its own ply as 100 + p, so a value shows where it came from after the
  // shift.
  for (uint32_t p = 0; p < uint32_t(PLY_RECORDS); ++p) kt[p][1] = 100 + p;
  shift_kt();
  EXPECT_EQ(kt[0][1], 100u);
  // From ply 1 to 45 each row takes the one two plies deeper: 103 was at ply 3. Ply 0 stays, and
  // 46 and 47 stay because nothing lies two plies below them.
  EXPECT_EQ(kt[1][1], 103u);
  EXPECT_EQ(kt[2][1], 104u);
  EXPECT_EQ(kt[45][1], 147u);
  EXPECT_EQ(kt[46][1], 146u);
  EXPECT_EQ(kt[47][1], 147u);
  kt_slot[7] = 2;
  clear_kt_slots();
  EXPECT_EQ(kt_slot[7], 0);
  // Only the slot counters are reset; the move shifted here from ply 9 remains.
  EXPECT_EQ(kt[7][1], 109u);
}

TEST_F(Killers, HistoryBonusByPly) {
  iteration_depth = 10;
  const uint32_t idx = history_index(NF3);
  EXPECT_EQ(idx, uint32_t(sq("g1") + 64 * sq("f3")));
  struct row {
    uint32_t ply, shift, half0, half1;
  };
  // d is iteration_depth + 2 - ply, and the bonus starts as d * d * d. The other half gets bonus /
  // q - 1, where q is d * d / 2 in the upper half of the tree and d * d / 4 in the lower, but at
  // least 1. At ply 5, d is 7 and q is 49 / 2 = 24, so 686 / 24 - 1 = 27.
  const row rows[] = {
      {3, 0, 1458, 35},  // upper half, d = 9: 729 * 2, 1458 / 40 - 1
      {8, 0, 31, 128},   // lower half, d = 4: 64 * 2, 128 / 4 - 1
      {12, 0, 0, 0},     // d = 0
      {3, 1, 728, 17},   // re-search cut: (729 >> 1) * 2, 728 / 40 - 1
      {5, 0, 686, 27},   // d = 7: 343 * 2 to half 0, 686 / 24 - 1
      {11, 0, 0, 1},     // d = 1, not doubled: 1 to half 1, q = 1 gives 0
      {10, 0, 15, 16},   // d = 2, doubled: 16 to half 1, 16 / (4 / 4) - 1
  };
  for (const row& r : rows) {
    // Clearing for each row keeps its numbers independent of the rows before it.
    clear_history();
    pos->crntply = r.ply;
    update_history(NF3, r.shift, pos);
    EXPECT_EQ(history[WHT][0][idx], r.half0) << "ply " << r.ply;
    EXPECT_EQ(history[WHT][1][idx], r.half1) << "ply " << r.ply;
    EXPECT_EQ(history[BLK][0][idx], 0u);
  }
}

TEST_F(Killers, HistoryIndexedBySideToMoveAndSkipsJudgedMoves) {
  iteration_depth = 10;
  pos->crntply = 3;
  const uint32_t idx = history_index(E4);
  update_history(E4 | MV_TACTICAL, 0, pos);
  update_history(E4 | MV_BAD, 0, pos);
  update_history(E4 | MV_GOOD, 0, pos);
  EXPECT_EQ(history[WHT][0][idx], 0u);
  // These two flags do not block the update, in contrast to the three above.
  update_history(E4 | MV_UNCLEAR | MV_CHECK, 0, pos);
  EXPECT_EQ(history[WHT][0][idx], 1458u);
  // The move word still says White, yet the count lands in Black's table: the side to move in pos
  // decides.
  pos->stm = BLK;
  update_history(E4, 0, pos);
  EXPECT_EQ(history[BLK][0][idx], 1458u);
  EXPECT_EQ(history[WHT][0][idx], 1458u);
}

TEST_F(Killers, AgingQuartersTheMoverAndHalvesTheOther) {
  search_stats = search_statistics{};
  history[WHT][0][5] = 7;
  history[WHT][1][9] = 40;
  history[BLK][0][5] = 7;
  // 4095 is 63 + 64 * 63, the highest from-to index, so aging has to reach the end of the table.
  history[BLK][1][4095] = 21;
  the_position.stm = WHT;
  age_history();
  EXPECT_EQ(history[WHT][0][5], 1u);
  EXPECT_EQ(history[WHT][1][9], 10u);
  EXPECT_EQ(history[BLK][0][5], 3u);
  EXPECT_EQ(history[BLK][1][4095], 10u);
  // The statistics are taken before the counts shrink: 7 + 40 = 47, with 40 as the maximum.
  EXPECT_EQ(search_stats.hist_w_sum, 47u);
  EXPECT_EQ(search_stats.hist_w_max, 40u);
  EXPECT_EQ(search_stats.hist_b_sum, 28u);
  EXPECT_EQ(search_stats.hist_b_max, 21u);

  // with Black to move the roles swap
  search_stats = search_statistics{};
  the_position.stm = BLK;
  // This works on the counts left by the first call: Black's 3 / 4 gives 0 and White's 10 / 2
  // gives 5.
  age_history();
  EXPECT_EQ(history[BLK][0][5], 0u);
  EXPECT_EQ(history[WHT][1][9], 5u);
  EXPECT_EQ(search_stats.hist_w_sum, 3u + 10u);
  EXPECT_EQ(search_stats.hist_b_max, 10u);
}

TEST_F(Killers, ClearAll) {
  // Ply 1 is used because clear_kt_deep would leave it alone, while clear_kt must empty it.
  store_killer(E4, 1, pos);
  history[BLK][1][100] = 3;
  clear_kt();
  clear_history();
  EXPECT_EQ(kt[1][0], 0u);
  EXPECT_EQ(kt_slot[1], 0);
  EXPECT_EQ(history[BLK][1][100], 0u);
}
