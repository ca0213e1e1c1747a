// Kind tables against the per-kind data of the move word, and the three
// list sorts, whose tie order is part of the engine's behaviour.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "movegen/movegen.h"

namespace {

TEST(KindTables, AgreeWithTheKindData) {
  for (uint32_t a = PAWN; a <= KING; ++a)
    for (uint32_t v = PAWN; v <= QUEEN; ++v) {
      const uint32_t k = capture_kind[a][v];
      EXPECT_EQ(kind_mover[k], a) << a << " " << v;
      EXPECT_EQ(kind_victim[k], v) << a << " " << v;
      EXPECT_EQ(kind_promotes[k], 0) << a << " " << v;
    }
  const uint32_t promoted[4] = {KNIGHT, BISHOP, ROOK, QUEEN};
  for (uint32_t v = KNIGHT; v <= QUEEN; ++v)
    for (uint32_t p = PROMO_KNIGHT; p <= PROMO_QUEEN; ++p) {
      const uint32_t k = promo_capture_kind[v][p];
      EXPECT_EQ(kind_mover[k], PAWN);
      EXPECT_EQ(kind_victim[k], v);
      EXPECT_EQ(kind_promoted_class[k], promoted[p]);
    }
  for (uint32_t p = PROMO_KNIGHT; p <= PROMO_QUEEN; ++p) {
    EXPECT_EQ(kind_promoted_class[promo_kind[p]], promoted[p]);
    EXPECT_EQ(kind_test[promo_kind[p]], KT_PROMOTION);
  }
  for (uint32_t c = PAWN; c <= KING; ++c) {
    EXPECT_EQ(kind_mover[quiet_kind[c]], c);
    EXPECT_EQ(kind_test[quiet_kind[c]], KT_QUIET);
  }
  EXPECT_EQ(capture_kind[PAWN][PAWN], PXP);
  EXPECT_EQ(capture_kind[KNIGHT][QUEEN], SXH);
  EXPECT_EQ(capture_kind[KING][PAWN], KXP);
  EXPECT_EQ(capture_kind[ROOK][KING], 0);
  EXPECT_EQ(promo_capture_kind[KNIGHT][PROMO_KNIGHT], PXS_PROM_S);
  EXPECT_EQ(promo_capture_kind[QUEEN][PROMO_QUEEN], PXH_PROM_H);
}

move_entry entry(uint32_t key, uint32_t flags, int to, uint32_t score, int from = 0) {
  return make_entry(make_move_word(P_MOVE, from, to, WHT, key) | flags, score);
}

TEST(ListSorts, WordOrderIgnoresTheScore) {
  // same key: the higher to-square first, whatever the scores say
  std::vector<move_entry> l = {entry(10, 0, 9, 0), entry(10, 0, 5, 7), entry(10, MV_GOOD, 1, 0),
                               entry(10, MV_TACTICAL, 63, 0)};
  list_sort_by_word(l.data(), int(l.size()));
  EXPECT_EQ(l[0], entry(10, MV_GOOD, 1, 0)) << "MV_GOOD ranks above MV_TACTICAL alone";
  EXPECT_EQ(l[1], entry(10, MV_TACTICAL, 63, 0));
  EXPECT_EQ(l[2], entry(10, 0, 9, 0));
  EXPECT_EQ(l[3], entry(10, 0, 5, 7));
}

TEST(ListSorts, KeyOrderBreaksTiesByScore) {
  std::vector<move_entry> l = {entry(10, 0, 9, 0), entry(10, 0, 5, 7), entry(11, 0, 1, 0)};
  list_sort_by_key(l.data(), int(l.size()));
  EXPECT_EQ(l[0], entry(11, 0, 1, 0));
  EXPECT_EQ(l[1], entry(10, 0, 5, 7));
  EXPECT_EQ(l[2], entry(10, 0, 9, 0));
}

// Key and score are unsigned over their whole width: a key with its top bit
// set is the best, a score of 2^31 or more beats a small one, and a large
// score never lifts an entry above a higher key.
TEST(ListSorts, KeyAndScoreCompareUnsignedOverTheirWholeWidth) {
  const move_entry top = entry(0xff, 0, 1, 0), high_score = entry(0x80, 0, 2, 0xffffffffu),
                   mid_score = entry(0x80, 0, 3, 0x80000000u), low = entry(0x80, 0, 4, 1),
                   low_key = entry(0x7f, 0, 5, 0xffffffffu);
  const std::vector<move_entry> want = {top, high_score, mid_score, low, low_key};
  std::vector<move_entry> l = {low_key, low, mid_score, high_score, top};
  list_sort_by_key(l.data(), int(l.size()));
  EXPECT_EQ(l, want);
  l = {low_key, low, mid_score, high_score, top};
  for (size_t i = 0; i < l.size(); ++i) list_bubble_pass(l.data() + i, int(l.size() - i));
  EXPECT_EQ(l, want);
}

TEST(ListSorts, TiesKeepTheirOrder) {
  // Equal key and score: generation order stays, in every sort.
  const move_entry a = entry(20, MV_GOOD, 3, 4), b = entry(20, MV_BAD, 60, 4);
  std::vector<move_entry> l = {a, b};
  list_sort_by_key(l.data(), 2);
  EXPECT_EQ(l, (std::vector<move_entry>{a, b}));
  EXPECT_EQ(list_bubble_pass(l.data(), 2), 0);
  EXPECT_EQ(l, (std::vector<move_entry>{a, b}));
  // Identical words with different scores are ties for the word sort.
  const move_entry c = entry(20, 0, 3, 1), d = entry(20, 0, 3, 9);
  l = {c, d};
  list_sort_by_word(l.data(), 2);
  EXPECT_EQ(l, (std::vector<move_entry>{c, d}));
}

// The bubble sorts are stable: they must agree with a stable sort on lists
// full of ties.
TEST(ListSorts, AgreeWithAStableSort) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 200; ++round) {
    const int n = int(rng() % 40);
    std::vector<move_entry> l;
    for (int i = 0; i < n; ++i)
      l.push_back(entry(rng() % 4, (rng() % 2) ? uint32_t(MV_GOOD) : 0u, int(rng() % 4), rng() % 3, int(rng() % 64)));
    std::vector<move_entry> by_key = l, by_word = l, expect_key = l, expect_word = l;
    list_sort_by_key(by_key.data(), n);
    list_sort_by_word(by_word.data(), n);
    std::stable_sort(expect_key.begin(), expect_key.end(), [](move_entry x, move_entry y) {
      return move_ordkey(entry_move(x)) != move_ordkey(entry_move(y))
                 ? move_ordkey(entry_move(x)) > move_ordkey(entry_move(y))
                 : entry_score(x) > entry_score(y);
    });
    std::stable_sort(expect_word.begin(), expect_word.end(),
                     [](move_entry x, move_entry y) { return entry_move(x) > entry_move(y); });
    ASSERT_EQ(by_key, expect_key) << "round " << round;
    ASSERT_EQ(by_word, expect_word) << "round " << round;
  }
}

TEST(ListSorts, BubblePassBringsTheBestForward) {
  const move_entry best = entry(50, 0, 0, 0), x = entry(10, 0, 0, 0), y = entry(10, 0, 0, 3);
  std::vector<move_entry> l = {x, best, y};
  EXPECT_EQ(list_bubble_pass(l.data(), 3), 1);
  EXPECT_EQ(l, (std::vector<move_entry>{best, x, y})) << "one pass: y met best, not x";
  // Best already first, but a later pair out of order: still an exchange.
  l = {best, x, y};
  EXPECT_EQ(list_bubble_pass(l.data(), 3), 1);
  EXPECT_EQ(l, (std::vector<move_entry>{best, y, x}));
  EXPECT_EQ(list_bubble_pass(l.data(), 3), 0);
  EXPECT_EQ(list_bubble_pass(l.data(), 1), 0);
  EXPECT_EQ(list_bubble_pass(l.data(), 0), 0);
}

// A full list takes no more: debug builds stop, release builds drop the
// move rather than write into the next list.
TEST(ListCapacity, NeverWritesPastTheList) {
  static move_list_block lb;
  lb = move_list_block{};
  lb.cntCP1 = CP1_CAPACITY;
  lb.CP2[0] = 77;
#ifdef TARVISH_CHECKS
  EXPECT_DEATH(push_cp1(lb, 5), "check failed");
#else
  push_cp1(lb, 5);
  EXPECT_EQ(lb.cntCP1, CP1_CAPACITY);
  EXPECT_EQ(lb.CP2[0], 77u);
#endif
}

}  // namespace
