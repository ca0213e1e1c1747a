// Slot arithmetic and table memory shared by the hash tables.
#include "board/hash_slots.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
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

// Table memory comes zeroed, small or spanning several huge pages.
TEST(HashSlots, TableMemoryIsZeroed) {
  for (size_t bytes : {size_t{18}, size_t{100000}, (size_t{2} << 20) + 18, size_t{5} << 20}) {
    unsigned char* p = static_cast<unsigned char*>(alloc_table_memory(bytes));
    ASSERT_NE(p, nullptr) << bytes;
    size_t nonzero = 0;
    for (size_t i = 0; i < bytes; ++i) nonzero += p[i] != 0;
    EXPECT_EQ(nonzero, 0u) << bytes;
    std::memset(p, 0xab, bytes);  // all of it is writable
    free_table_memory(p, bytes);
  }
}

// Pages of a block that are in memory, and of all its pages.
size_t resident_pages(const void* block, size_t bytes, size_t* pages = nullptr) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const uintptr_t first = uintptr_t(block) / page * page;
  std::vector<unsigned char> in((uintptr_t(block) + bytes - first + page - 1) / page);
  if (pages) *pages = in.size();
  if (mincore(reinterpret_cast<void*>(first), uintptr_t(block) + bytes - first, in.data()) != 0) {
    ADD_FAILURE() << "mincore: " << std::strerror(errno);
    return 0;
  }
  size_t n = 0;
  for (unsigned char c : in) n += c & 1;
  return n;
}

// Bytes planted on pages of a block, each on its first byte (which a touch
// would write) and on one inside, as a search would write entries; a page
// in every `pages`.
struct planted_bytes {
  std::vector<size_t> at;
  void plant(uint8_t* block, size_t bytes, size_t pages) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t first = (page - uintptr_t(block) % page) % page;
    for (size_t i = first; i < bytes; i += pages * page)
      for (size_t k : {i, i + 2049})
        if (k < bytes) {
          block[k] = uint8_t(k % 251 + 1);
          at.push_back(k);
        }
  }
  // "" when every planted byte is there and every other byte is zero.
  std::string check(const uint8_t* block, size_t bytes) const {
    size_t k = 0;
    for (size_t i = 0; i < bytes; ++i) {
      const uint8_t want = k < at.size() && at[k] == i ? uint8_t(i % 251 + 1) : 0;
      if (k < at.size() && at[k] == i) ++k;
      if (block[i] != want) return "byte " + std::to_string(i) + " is " + std::to_string(block[i]);
    }
    return "";
  }
};

struct touch_setting {
  int saved = populate_by_touch.load();
  explicit touch_setting(int touch) { populate_by_touch.store(touch); }
  ~touch_setting() { populate_by_touch.store(saved); }
};

// Population makes every page of a block resident and changes no byte of
// it, through the system's advice and through the touch that stands in
// where the system lacks it; on a mapped block and on a small one that
// starts inside a page.
TEST(HashSlots, PopulationKeepsEveryByte) {
  for (int touch : {0, 1}) {
    for (size_t bytes : {(size_t{6} << 20) + 18, size_t{100000}}) {
      SCOPED_TRACE(std::to_string(bytes) + (touch ? " bytes, by touch" : " bytes, by advice"));
      touch_setting how(touch);
      uint8_t* p = static_cast<uint8_t*>(alloc_table_memory(bytes));
      ASSERT_NE(p, nullptr);
      planted_bytes planted;
      planted.plant(p, bytes, 3);
      ASSERT_EQ(populate_table_memory(p, bytes), 0);
      size_t pages = 0;
      EXPECT_EQ(resident_pages(p, bytes, &pages), pages);
      EXPECT_EQ(planted.check(p, bytes), "");
      free_table_memory(p, bytes);
    }
  }
}

// The entries a table may index follow its ready part, keep its spare
// entries inside it, never pass its size and never fall below one.
TEST(HashSlots, ReadyEntriesFollowTheReadyPart) {
  struct row {
    size_t ready;
    uint32_t capacity, spare, want;
  };
  const row rows[] = {
      {18 * 1000, 5000, 32, 968},  {18 * 1000 + 17, 5000, 32, 968}, {18 * 5032, 5000, 32, 5000},
      {18 * 9000, 5000, 32, 5000}, {18 * 33, 5000, 32, 1},          {0, 5000, 32, 1},
      {18 * 10, 5000, 0, 10},
  };
  for (const row& r : rows) {
    table_memory m = {nullptr, 18 * 9000, r.ready};
    EXPECT_EQ(ready_entries(&m, 18, r.capacity, r.spare), r.want) << r.ready << " bytes ready";
  }
}

// The start populates the heads of the tables, shared by their sizes and
// ending on whole steps, and a small table whole; each step then populates
// the table with the smallest ready share, so the tables grow together,
// until all are ready. Bytes written into the ready parts, and beyond them,
// stay.
TEST(HashSlots, PopulationAheadGrowsTheTablesTogether) {
  const size_t sizes[] = {size_t{24} << 20, (size_t{6} << 20) + 100, 5000};
  table_memory tables[3];
  table_memory* list[3];
  planted_bytes planted[3];
  for (int i = 0; i < 3; ++i) {
    tables[i].base = static_cast<uint8_t*>(alloc_table_memory(sizes[i]));
    ASSERT_NE(tables[i].base, nullptr);
    tables[i].bytes = sizes[i];
    tables[i].ready.store(sizes[i]);
    planted[i].plant(tables[i].base, sizes[i], 10);
    list[i] = &tables[i];
  }
  populate_heads(list, 3, size_t{8} << 20);
  // 8 MB shared 24 : 6: 6.4 MB and 1.6 MB, both up to whole steps.
  EXPECT_EQ(tables[0].ready.load(), 4 * POPULATE_STEP);
  EXPECT_EQ(tables[1].ready.load(), POPULATE_STEP);
  EXPECT_EQ(tables[2].ready.load(), sizes[2]);
  int steps = 0;
  while (populate_next()) {
    ++steps;
    const double share0 = double(tables[0].ready.load()) / double(sizes[0]);
    const double share1 = double(tables[1].ready.load()) / double(sizes[1]);
    // Neither runs ahead of the other by more than one of its own steps.
    ASSERT_LE(share0 - share1, double(POPULATE_STEP) / double(sizes[0]) + 1e-9) << steps;
    ASSERT_LE(share1 - share0, double(POPULATE_STEP) / double(sizes[1]) + 1e-9) << steps;
  }
  EXPECT_EQ(steps, 8 + 3);  // the steps past the heads; the last one short
  stop_populating();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(tables[i].ready.load(), sizes[i]) << i;
    size_t pages = 0;
    EXPECT_EQ(resident_pages(tables[i].base, sizes[i], &pages), pages) << i;
    EXPECT_EQ(planted[i].check(tables[i].base, sizes[i]), "") << i;
    free_table_memory(tables[i].base, sizes[i]);
  }
}

// The helper thread populates all that is left, while this thread goes on
// writing into the ready parts; what it wrote stays.
TEST(HashSlots, TheHelperThreadPopulatesTheRest) {
  const size_t bytes = size_t{40} << 20;
  table_memory t;
  t.base = static_cast<uint8_t*>(alloc_table_memory(bytes));
  ASSERT_NE(t.base, nullptr);
  t.bytes = bytes;
  t.ready.store(bytes);
  table_memory* list[] = {&t};
  populate_heads(list, 1, POPULATE_STEP);
  ASSERT_EQ(t.ready.load(), POPULATE_STEP);
  ASSERT_EQ(start_populating(0), 0);
  planted_bytes planted;
  planted.plant(t.base, POPULATE_STEP, 1);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (t.ready.load() < bytes && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  stop_populating();
  ASSERT_EQ(t.ready.load(), bytes);
  size_t pages = 0;
  EXPECT_EQ(resident_pages(t.base, bytes, &pages), pages);
  EXPECT_EQ(planted.check(t.base, bytes), "");
  free_table_memory(t.base, bytes);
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
