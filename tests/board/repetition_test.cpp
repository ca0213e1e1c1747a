#include "board/repetition.h"

#include <gtest/gtest.h>

#include <cstring>

#include "board/make.h"
#include "tests/support/fixtures.h"

namespace {

const move_word Nf3 = make_move_word(S_MOVE, sq("g1"), sq("f3"), WHT);
const move_word Nf6 = make_move_word(S_MOVE, sq("g8"), sq("f6"), BLK);
const move_word Ng1 = make_move_word(S_MOVE, sq("f3"), sq("g1"), WHT);
const move_word Ng8 = make_move_word(S_MOVE, sq("f6"), sq("g8"), BLK);
const move_word shuffle[4] = {Nf3, Nf6, Ng1, Ng8};

void make(position* pos, move_word m) { make_table[move_kind_of(m)](m, pos); }
void unmake(position* pos, move_word m) { unmake_table[move_kind_of(m)](m, pos); }

// The slot holding the current position with the side to move, or nullptr.
const rep3_entry* find_slot(const position* pos) {
  const rep3_entry* b = pos->rep3table[rep3_bucket(pos->hk2, pos->stm)];
  for (int i = 0; i < REP3_SLOTS; ++i)
    if (b[i].key == pos->hk2) return &b[i];
  return nullptr;
}

// The game from the start position, counted the way game control counts it.
position* start_game() {
  position* pos = setup_fen(START_FEN);
  rep3_insert(pos);
  return pos;
}

TEST(Repetition, KnightShuffleInTheGameRepeatsOnTheThirdTime) {
  position* pos = start_game();
  for (move_word m : shuffle) {
    make(pos, m);
    prepare_rep3table(pos);  // as before every iteration
  }
  const rep3_entry* e = find_slot(pos);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->counts, 0x2u);  // path count 2, search count cleared
  EXPECT_EQ(pos->pflg & F_rep_draw, 0u);

  for (move_word m : shuffle) {
    make(pos, m);
    rep3_clear_search_counts(pos);
  }
  e = find_slot(pos);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->counts, 0x3u);
  EXPECT_NE(pos->pflg & F_rep_draw, 0u);
}

TEST(Repetition, SecondOccurrenceOnTheSearchPathIsADraw) {
  // The position after Nf3 never stood in the game; the search reaches it
  // twice.
  position* pos = start_game();
  prepare_rep3table(pos);
  static position root;
  root = *pos;
  const move_word line[5] = {Nf3, Nf6, Ng1, Ng8, Nf3};
  for (int i = 0; i < 4; ++i) make(pos, line[i]);
  EXPECT_EQ(find_slot(pos)->counts, 0x10002u);  // the root again: once on the search path
  EXPECT_EQ(pos->pflg & F_rep_draw, 0u);
  make(pos, line[4]);
  const rep3_entry* e = find_slot(pos);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->counts, 0x20002u);
  EXPECT_NE(pos->pflg & F_rep_draw, 0u);
  // One step back the flag is gone: it belongs to the position, not the line.
  unmake(pos, line[4]);
  EXPECT_EQ(pos->pflg & F_rep_draw, 0u);
  for (int i = 3; i >= 0; --i) unmake(pos, line[i]);
  EXPECT_EQ(std::memcmp(pos->rep3table, root.rep3table, sizeof root.rep3table), 0);
}

TEST(Repetition, FullBucketLeavesASeventhPositionUncounted) {
  position* pos = setup_fen(START_FEN);
  const uint32_t low = 0x155;
  const uint32_t b = rep3_bucket(low, pos->stm);
  for (uint32_t i = 0; i < REP3_SLOTS; ++i) {
    pos->hk2 = low | ((i + 1) << 10);
    rep3_insert(pos);
    EXPECT_EQ(pos->ply[pos->crntply].rep_bucket, b);
    EXPECT_EQ(pos->ply[pos->crntply].rep_slot, i);
  }
  static position full;
  full = *pos;
  pos->hk2 = low | (7 << 10);
  pos->ply[pos->crntply].rep_before = {0xaaaa, 0xbbbb};
  rep3_insert(pos);
  EXPECT_EQ(pos->ply[pos->crntply].rep_bucket, 0u);
  EXPECT_EQ(pos->ply[pos->crntply].rep_slot, 0u);
  EXPECT_EQ(pos->ply[pos->crntply].rep_before.key, 0xaaaau);  // records untouched
  EXPECT_EQ(std::memcmp(pos->rep3table, full.rep3table, sizeof full.rep3table), 0);
  // The matching remove finds nothing. Removes use side 1 - stm.
  pos->stm = 1 - pos->stm;
  rep3_remove(pos);
  EXPECT_EQ(std::memcmp(pos->rep3table, full.rep3table, sizeof full.rep3table), 0);
  for (uint32_t i = 0; i < REP3_SLOTS; ++i) {
    pos->hk2 = low | ((i + 1) << 10);
    rep3_remove(pos);
    EXPECT_EQ(pos->rep3table[b][i].key, 0u);
    EXPECT_EQ(pos->rep3table[b][i].counts, 0u);
  }
}

TEST(Repetition, NullMoveCountsThePlacementInTheOtherHalf) {
  position* pos = start_game();
  const uint32_t hk2 = pos->hk2;
  make_null_move(make_move_word(NULL_MOVE, 0, 0, WHT), pos);
  EXPECT_EQ(pos->hk2, hk2);
  EXPECT_EQ(pos->ply[2].rep_bucket, rep3_bucket(hk2, WHT) + 1024);
  EXPECT_EQ(pos->rep3table[rep3_bucket(hk2, WHT)][0].key, hk2);
  EXPECT_EQ(pos->rep3table[rep3_bucket(hk2, BLK)][0].key, hk2);
  EXPECT_EQ(pos->rep3table[rep3_bucket(hk2, BLK)][0].counts, 0x10001u);
  EXPECT_EQ(pos->pflg & F_rep_draw, 0u);
  unmake_null_move(0, pos);
  EXPECT_EQ(pos->rep3table[rep3_bucket(hk2, BLK)][0].key, 0u);
  EXPECT_EQ(pos->rep3table[rep3_bucket(hk2, WHT)][0].counts, 0x10001u);
}

TEST(Repetition, ClearingKeepsPathCountsAndEmptiesSearchCounts) {
  position* pos = start_game();
  make(pos, Nf3);
  rep3_clear_search_counts(pos);
  for (const auto& bucket : pos->rep3table)
    for (const rep3_entry& e : bucket) EXPECT_EQ(e.counts >> 16, 0u);
  EXPECT_EQ(find_slot(pos)->counts, 0x1u);
}

// The copy a split-point helper would start from: the whole table as the
// iteration begins, search counts cleared; each preparation copies afresh.
TEST(Repetition, PreparingCopiesTheClearedTableForSplitPointHelpers) {
  ASSERT_NE(rep3_split_image, nullptr);
  position* pos = start_game();
  const move_word game[3] = {Nf3, Nf6, Ng1};
  for (move_word m : game) {
    std::memset(*rep3_split_image, 0xa5, sizeof(rep3_table));
    make(pos, m);
    ASSERT_NE(std::memcmp(*rep3_split_image, pos->rep3table, sizeof(rep3_table)), 0);
    prepare_rep3table(pos);
    EXPECT_EQ(std::memcmp(*rep3_split_image, pos->rep3table, sizeof(rep3_table)), 0);
    // The copy is taken after the clearing: path count 1, search count 0.
    const rep3_entry* e = find_slot(pos);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->counts, 0x1u);
  }
}

// A position twice in the game before the last clearing, both occurrences
// taken back, then reached again: it has occurred once, no draw. Lowering
// the search half below 0 on each take-back would leave 0xfffe there and the
// new insert would see a search count of 0xffff.
TEST(Repetition, TakingBackOldOccurrencesRaisesNoFalseDraw) {
  position* pos = start_game();
  const move_word game[5] = {Nf3, Nf6, Ng1, Ng8, Nf3};
  for (move_word m : game) {
    make(pos, m);
    rep3_clear_search_counts(pos);
  }
  const rep3_entry* e = find_slot(pos);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->counts, 0x2u);
  const uint32_t bucket = rep3_bucket(pos->hk2, pos->stm);
  const uint32_t slot = uint32_t(e - pos->rep3table[bucket]);

  unmake(pos, Nf3);  // the path half alone drops: 0x1
  EXPECT_EQ(pos->rep3table[bucket][slot].counts, 0x1u);
  for (int i = 3; i >= 0; --i) unmake(pos, game[i]);
  EXPECT_EQ(pos->rep3table[bucket][slot].key, 0u);
  EXPECT_EQ(pos->rep3table[bucket][slot].counts, 0u);

  make(pos, Nf3);
  EXPECT_EQ(find_slot(pos)->counts, 0x10001u);
  EXPECT_EQ(pos->pflg & F_rep_draw, 0u);
}

}  // namespace
