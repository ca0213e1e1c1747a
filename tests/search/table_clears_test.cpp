// Clearing and aging between moves: on a table far bigger than a short
// search fills, they visit only what the search wrote, and leave exactly
// what a walk of the whole table would.
#include <gtest/gtest.h>

#include <vector>

#include "tests/search/analysis_fixture.h"

namespace {

constexpr uint32_t BIG_TABLE = 1u << 21;  // entries; a short search writes a few thousand
constexpr uint32_t BIG_PAWN_TABLE = 1u << 18;

uint32_t written_group_count(const written_groups* w) {
  uint32_t n = 0;
  for (uint32_t g = next_written_group(w, 0); g != NO_WRITTEN_GROUP; g = next_written_group(w, g + 1)) ++n;
  return n;
}

bool in_written_group(const written_groups* w, uint32_t entry) {
  return next_written_group(w, entry / WRITTEN_GROUP) == entry / WRITTEN_GROUP;
}

bool all_zero(const void* table, size_t bytes) {
  const unsigned char* p = static_cast<const unsigned char*>(table);
  for (size_t i = 0; i < bytes; ++i)
    if (p[i]) return false;
  return true;
}

TEST(TableClears, BetweenMovesTheyCostWhatTheSearchWrote) {
  anatest::analysis_mode mode;
  ASSERT_TRUE(anatest::load_fen("r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP2BPPP/R2QKB1R w KQ - 0 8"));
  ASSERT_EQ(ht_alloc(BIG_TABLE), 0);
  ASSERT_EQ(pht_alloc(BIG_PAWN_TABLE), 0);
  search_progress sp;
  search_progress_start(&sp);
  for (uint32_t j = FIRST_ITERATION_DEPTH; j <= 5; ++j) {
    iteration_result r{};
    run_iteration(j, &sp, &r, &the_position);
  }

  // Everything the search wrote lies in a written group, and the groups are
  // a small part of the table.
  uint32_t used = 0, outside = 0;
  for (uint32_t i = 0; i < ht_entries; ++i) {
    if (ht_flags(&ht[i]) == 0) continue;
    ++used;
    outside += !in_written_group(&ht_written, i);
  }
  ASSERT_GT(used, 0u);
  EXPECT_EQ(outside, 0u);
  EXPECT_LE(written_group_count(&ht_written), used);
  EXPECT_LT(written_group_count(&ht_written), BIG_TABLE / WRITTEN_GROUP / 10);
  uint32_t pawn_used = 0, pawn_outside = 0;
  for (uint32_t i = 0; i < pht_entries; ++i) {
    if (pht[i].key == 0 && pht[i].pawnbrd == 0) continue;
    pawn_used += pht[i].key != 0;
    pawn_outside += !in_written_group(&pht_written, i);
  }
  EXPECT_EQ(pawn_outside, 0u);

  // Aging counts and ages as the rule says for every entry of the table.
  std::vector<uint16_t> before(ht_entries);
  for (uint32_t i = 0; i < ht_entries; ++i) before[i] = ht_flags(&ht[i]);
  reset_search_stats();
  age_ht();
  uint32_t empty = 0, current = 0, old = 0, older = 0, oldest = 0;
  for (uint32_t i = 0; i < ht_entries; ++i) {
    const uint16_t f = before[i];
    uint16_t want = uint16_t(f & ~HT_INUSE);
    if (f == 0) {
      ++empty;
    } else if (f & HT_AGE3) {
      ++oldest;
    } else if (f & HT_AGE2) {
      ++older;
      want |= HT_AGE3;
    } else if (f & HT_AGE1) {
      ++old;
      want |= HT_AGE2;
    } else {
      ++current;
      want |= HT_AGE1;
    }
    ASSERT_EQ(ht_flags(&ht[i]), want) << i;
  }
  EXPECT_EQ(search_stats.ht_empty, empty);
  EXPECT_EQ(search_stats.ht_current, current);
  EXPECT_EQ(search_stats.ht_old, old);
  EXPECT_EQ(search_stats.ht_older, older);
  EXPECT_EQ(search_stats.ht_oldest, oldest);
  EXPECT_EQ(search_stats.pht_usage, pawn_used);

  // The clears after a move leave both tables as zero as a full clear does.
  clear_ht_on_move();
  EXPECT_TRUE(all_zero(ht, size_t(ht_entries + HT_SPARE_ENTRIES) * HT_ENTRY_BYTES));
  EXPECT_EQ(next_written_group(&ht_written, 0), NO_WRITTEN_GROUP);
  clear_pht_on_move();
  EXPECT_TRUE(all_zero(pht, size_t(pht_entries) * sizeof(pht_entry)));
  EXPECT_EQ(next_written_group(&pht_written, 0), NO_WRITTEN_GROUP);

  ASSERT_EQ(ht_alloc(1u << 16), 0);
  ASSERT_EQ(pht_alloc(4096), 0);
}

}  // namespace
