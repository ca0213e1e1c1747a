// Slot arithmetic and the record of written groups shared by the hash
// tables.
#include "board/hash_slots.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A table's slot is key mod size, computed without a division: it must
// agree with the remainder for every table size and key, the extremes too.
TEST(HashSlots, RemainderWithoutDivisionIsExact) {
  const uint32_t sizes[] = {1, 2, 3, 5, 64, 5099, 43549, 1u << 16, 2335559, 21646545, 0x7fffffffu, 0x80000001u,
                            0xffffffdfu, 0xffffffffu};
  for (uint32_t n : sizes) {
    const uint64_t m = mod_magic(n);
    uint32_t a = 0x9e3779b9u;
    const uint32_t edges[] = {0, 1, n - 1, n, n + 1, 2 * n - 1, 2 * n, 0x7fffffffu, 0x80000000u, 0xffffffffu};
    for (uint32_t e : edges) ASSERT_EQ(mod_by_magic(e, n, m), e % n) << e << " mod " << n;
    for (int i = 0; i < 20000; ++i) {
      a = a * 1664525u + 1013904223u;
      ASSERT_EQ(mod_by_magic(a, n, m), a % n) << a << " mod " << n;
    }
  }
}

// A divisor kept for one size follows the table when its size changes.
TEST(HashSlots, DivisorFollowsANewSize) {
  slot_divisor d = {1, mod_magic(1)};
  EXPECT_EQ(slot_of(12345, 1, d), 0u);
  EXPECT_EQ(slot_of(12345, 1000, d), 345u);
  EXPECT_EQ(d.n, 1000u);
  EXPECT_EQ(slot_of(12345, 7, d), 12345u % 7);
}

// The written groups of a table: found in order across the words of the
// record, the last short group included, and a clear zeroes them (and only
// them: an entry planted outside them stays) and forgets them.
TEST(HashSlots, WrittenGroupsAreFoundClearedAndForgotten) {
  constexpr uint32_t ENTRIES = 64 * WRITTEN_GROUP * 3 + 5;  // a short last group
  written_groups w{};
  ASSERT_EQ(written_groups_alloc(&w, ENTRIES), 0);
  EXPECT_EQ(next_written_group(&w, 0), NO_WRITTEN_GROUP);
  std::vector<uint32_t> table(ENTRIES + 3, 0);  // three beyond the table
  const uint32_t written[] = {0, 7, 8, 63 * WRITTEN_GROUP, 64 * WRITTEN_GROUP + 1, ENTRIES - 1};
  for (uint32_t i : written) {
    note_written(&w, i);
    table[i] = 0xdead;
  }
  for (uint32_t i = 0; i < 3; ++i) table[ENTRIES + i] = 0xbeef;
  std::vector<uint32_t> groups;
  for (uint32_t g = next_written_group(&w, 0); g != NO_WRITTEN_GROUP; g = next_written_group(&w, g + 1))
    groups.push_back(g);
  const std::vector<uint32_t> expected = {0, 1, 63, 64, (ENTRIES - 1) / WRITTEN_GROUP};
  EXPECT_EQ(groups, expected);
  EXPECT_EQ(written_group_end(expected.back(), ENTRIES), ENTRIES);
  // Another entry of a written group is cleared with it.
  table[9] = 0x1;
  constexpr uint32_t PLANTED = 2 * WRITTEN_GROUP + 3;
  table[PLANTED] = 0xfeed;
  clear_written(table.data(), sizeof table[0], ENTRIES, &w);
  for (uint32_t i = 0; i < ENTRIES; ++i) ASSERT_EQ(table[i], i == PLANTED ? 0xfeedu : 0u) << i;
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(table[ENTRIES + i], 0xbeefu);
  EXPECT_EQ(next_written_group(&w, 0), NO_WRITTEN_GROUP);
  written_groups_free(&w);
}

// A big table's record spans several words of its summary: groups are found
// across them in order, and forgetting leaves every word of the record zero,
// so groups written before the clear never come back with a later write.
TEST(HashSlots, WrittenGroupsAcrossTheSummary) {
  constexpr uint32_t WORD_ENTRIES = 64 * WRITTEN_GROUP;  // entries of one word of group bits
  constexpr uint32_t ENTRIES = 130 * WORD_ENTRIES + 3;   // 131 words, 3 summary words
  written_groups w{};
  ASSERT_EQ(written_groups_alloc(&w, ENTRIES), 0);
  ASSERT_EQ(w.summary_words, 3u);
  const uint32_t written[] = {5, 63 * WORD_ENTRIES + 9, 64 * WORD_ENTRIES, 64 * WORD_ENTRIES + 63 * WRITTEN_GROUP,
                              128 * WORD_ENTRIES + 1, ENTRIES - 1};
  for (int round = 0; round < 2; ++round) {
    for (uint32_t i : written) note_written(&w, i);
    std::vector<uint32_t> groups, expected;
    for (uint32_t g = next_written_group(&w, 0); g != NO_WRITTEN_GROUP; g = next_written_group(&w, g + 1))
      groups.push_back(g);
    for (uint32_t i : written) expected.push_back(i / WRITTEN_GROUP);
    EXPECT_EQ(groups, expected);
    // From inside a word past its last group, on to the next summary word.
    EXPECT_EQ(next_written_group(&w, 63 * 64 + 2), 64u * 64);
    forget_written(&w);
    for (uint32_t i = 0; i < w.words; ++i) ASSERT_EQ(w.bits[i], 0u) << i;
    for (uint32_t i = 0; i < w.summary_words; ++i) ASSERT_EQ(w.summary[i], 0u) << i;
  }
  // After the clear, one new write is all there is.
  note_written(&w, 3 * WORD_ENTRIES);
  EXPECT_EQ(next_written_group(&w, 0), 3u * 64);
  EXPECT_EQ(next_written_group(&w, 3 * 64 + 1), NO_WRITTEN_GROUP);
  written_groups_free(&w);
}

}  // namespace
