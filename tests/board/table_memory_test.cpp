// Table memory: zeroed blocks, their population ahead of the search and
// the reserve that population leaves the machine.
#include "board/table_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

// Table memory comes zeroed, small or spanning several huge pages.
TEST(TableMemory, TableMemoryIsZeroed) {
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
  int saved = populate_by_touch;
  explicit touch_setting(int touch) { populate_by_touch = touch; }
  ~touch_setting() { populate_by_touch = saved; }
};

// Population makes every page of a block resident and changes no byte of
// it, through the system's advice and through the touch that stands in
// where the system lacks it; on a mapped block and on a small one that
// starts inside a page.
TEST(TableMemory, PopulationKeepsEveryByte) {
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
TEST(TableMemory, ReadyEntriesFollowTheReadyPart) {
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
    const table_memory m = {nullptr, 18 * 9000, r.ready};
    EXPECT_EQ(ready_entries(&m, 18, r.capacity, r.spare), r.want) << r.ready << " bytes ready";
  }
}

// Tables of the given sizes, planted with bytes a search would have
// written, freed at the end.
struct test_tables {
  static constexpr int N = 3;
  size_t sizes[N];
  table_memory tables[N];
  table_memory* list[N];
  planted_bytes planted[N];
  explicit test_tables(std::initializer_list<size_t> s) {
    int i = 0;
    for (size_t bytes : s) {
      sizes[i] = bytes;
      tables[i].base = static_cast<uint8_t*>(alloc_table_memory(bytes));
      tables[i].bytes = bytes;
      tables[i].ready = bytes;
      if (tables[i].base) planted[i].plant(tables[i].base, bytes, 10);
      list[i] = &tables[i];
      ++i;
    }
  }
  ~test_tables() {
    stop_populating();
    for (int i = 0; i < N; ++i) free_table_memory(tables[i].base, sizes[i]);
  }
  size_t ready() const { return tables[0].ready + tables[1].ready + tables[2].ready; }
};

// The start populates the heads of the tables, shared by their sizes and
// ending on whole steps, and a small table whole; each step then populates
// the table with the smallest ready share, so the tables grow together,
// until all are ready. Bytes written into the ready parts, and beyond them,
// stay.
TEST(TableMemory, PopulationAheadGrowsTheTablesTogether) {
  test_tables t{size_t{24} << 20, (size_t{6} << 20) + 100, 5000};
  for (const table_memory& m : t.tables) ASSERT_NE(m.base, nullptr);
  EXPECT_EQ(populate_heads(t.list, 3, size_t{8} << 20), population::more);
  // 8 MB shared 24 : 6: 6.4 MB and 1.6 MB, both up to whole steps.
  EXPECT_EQ(t.tables[0].ready, 4 * POPULATE_STEP);
  EXPECT_EQ(t.tables[1].ready, POPULATE_STEP);
  EXPECT_EQ(t.tables[2].ready, t.sizes[2]);
  int steps = 0;
  population r;
  while ((r = populate_next()) == population::more) {
    ++steps;
    const double share0 = double(t.tables[0].ready) / double(t.sizes[0]);
    const double share1 = double(t.tables[1].ready) / double(t.sizes[1]);
    // Neither runs ahead of the other by more than one of its own steps.
    ASSERT_LE(share0 - share1, double(POPULATE_STEP) / double(t.sizes[0]) + 1e-9) << steps;
    ASSERT_LE(share1 - share0, double(POPULATE_STEP) / double(t.sizes[1]) + 1e-9) << steps;
  }
  EXPECT_EQ(r, population::done);
  EXPECT_EQ(steps + 1, 8 + 3);  // the steps past the heads, the last one short and done
  EXPECT_FALSE(population_left());
  EXPECT_EQ(populate_next(), population::done);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t.tables[i].ready, t.sizes[i]) << i;
    size_t pages = 0;
    EXPECT_EQ(resident_pages(t.tables[i].base, t.sizes[i], &pages), pages) << i;
    EXPECT_EQ(t.planted[i].check(t.tables[i].base, t.sizes[i]), "") << i;
  }
}

// Made-up memory figures: the machine's total, and what is available
// before population, less what population has made ready since.
struct made_up_memory {
  static inline uint64_t total = 0, available = 0;
  static inline const test_tables* tables = nullptr;
  static inline size_t ready_before = 0;
  static inline int known = 1;
  static int figures(memory_figures* out) {
    if (!known) return -1;
    const size_t grown = tables ? tables->ready() - ready_before : 0;
    *out = {total, available > grown ? available - grown : 0};
    return 0;
  }
  made_up_memory(uint64_t t, uint64_t a, const test_tables* tt) {
    total = t;
    available = a;
    tables = tt;
    known = 1;
    ready_before = 0;
    memory_figures_source = figures;
  }
  ~made_up_memory() {
    memory_figures_source = read_system_memory_figures;
    tables = nullptr;
  }
};

constexpr uint64_t GB = uint64_t{1} << 30;

// What population leaves the machine: a tenth of its memory, at least 1 GB.
TEST(TableMemory, TheReserveIsATenthAndAtLeastOneGigabyte) {
  EXPECT_EQ(memory_reserve(24 * GB), 24 * GB / 10);
  EXPECT_EQ(memory_reserve(10 * GB), GB);
  EXPECT_EQ(memory_reserve(4 * GB), GB);
  EXPECT_EQ(memory_reserve(0), GB);
  memory_figures m = {0, 0};
  ASSERT_EQ(read_system_memory_figures(&m), 0);
  EXPECT_GT(m.total, 0u);
  EXPECT_LE(m.available, m.total);
}

// The figure is what the system can give (MemAvailable), not what lies
// unused (MemFree): on a machine that has run a while the page cache holds
// most of its memory, and free memory alone is a few hundred MB of it.
TEST(TableMemory, TheFiguresAreTheTotalAndTheAvailableMemory) {
  struct row {
    const char* text;
    int rc;
    uint64_t total_kb, available_kb;
  };
  const row rows[] = {
      {"MemTotal:       24680000 kB\nMemFree:          312000 kB\nMemAvailable:   20480000 kB\n"
       "Buffers:          120000 kB\nCached:         19000000 kB\n",
       0, 24680000, 20480000},
      // An old system tells no available memory: the reader falls back on free memory.
      {"MemTotal:       24680000 kB\nMemFree:          312000 kB\nBuffers:          120000 kB\n", -1, 0, 0},
  };
  for (const row& w : rows) {
    SCOPED_TRACE(w.text);
    memory_figures m = {1, 1};
    ASSERT_EQ(parse_memory_figures(w.text, &m), w.rc);
    if (w.rc < 0) continue;
    EXPECT_EQ(m.total, w.total_kb << 10);
    EXPECT_EQ(m.available, w.available_kb << 10);
  }
}

// A figure in kB too big for its bytes to be held reads as the most a
// figure holds, never wrapped round to next to nothing; one just below
// that limit is exact.
TEST(TableMemory, AFigureTooBigToHoldReadsAsTheMost) {
  struct row {
    const char* available;
    uint64_t bytes;
  };
  const row rows[] = {
      {"18014398509481983", UINT64_MAX - 1023},  // 2^54 - 1 kB
      {"18014398509481984", UINT64_MAX},         // 2^54 kB: shifted by 10, 0
      {"36028797018963968", UINT64_MAX},         // 2^55 kB
      {"99999999999999999999999", UINT64_MAX},   // beyond the reader's own type
  };
  for (const row& w : rows) {
    SCOPED_TRACE(w.available);
    const std::string text = std::string("MemTotal: 24680000 kB\nMemAvailable: ") + w.available + " kB\n";
    memory_figures m = {0, 0};
    ASSERT_EQ(parse_memory_figures(text.c_str(), &m), 0);
    EXPECT_EQ(m.available, w.bytes);
    EXPECT_EQ(m.total, uint64_t{24680000} << 10);
    EXPECT_EQ(errno, 0);
  }
}

// Where the system's text tells no available memory (or cannot be read),
// the figures come from its own counts, with the free memory for the
// available: never the total, which would leave the machine no reserve.
TEST(TableMemory, WithoutAnAvailableFigureTheFreeMemoryStandsForIt) {
  struct sysinfo si = {};
  si.totalram = 6170000;  // pages of 4 kB: 24680000 kB
  si.freeram = 78000;     // 312000 kB
  si.mem_unit = 4096;
  const char* no_available = "MemTotal:       24680000 kB\nMemFree:          312000 kB\n";
  for (const char* text : {no_available, static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(text ? "a text without MemAvailable" : "no text");
    memory_figures m = {0, 0};
    ASSERT_EQ(memory_figures_of(text, &si, &m), 0);
    EXPECT_EQ(m.total, uint64_t{24680000} << 10);
    EXPECT_EQ(m.available, uint64_t{312000} << 10);
  }
  // A text with the figure wins, 0 kB too: a machine out of memory says
  // so, and its free count must not stand in for it.
  for (const auto& [text, available] : {std::pair{"MemTotal: 8 kB\nMemAvailable: 4 kB\n", uint64_t{4096}},
                                        std::pair{"MemTotal: 24680000 kB\nMemAvailable: 0 kB\n", uint64_t{0}}}) {
    SCOPED_TRACE(text);
    memory_figures m = {1, 1};
    ASSERT_EQ(memory_figures_of(text, &si, &m), 0);
    EXPECT_EQ(m.available, available);
  }
  // With neither there are none.
  memory_figures m = {0, 0};
  EXPECT_EQ(memory_figures_of(no_available, nullptr, &m), -1);
}

// A step is made only while what is left available after it stays above
// the reserve by the slack; memory that comes back lets population go on, and
// figures the system does not give count as none to spare.
TEST(TableMemory, PopulationStopsAtTheReserve) {
  struct row {
    uint64_t total, available;
    population want;
  };
  const row rows[] = {
      {24 * GB, 24 * GB / 10 + POPULATE_STEP + STEP_SLACK, population::more},
      {24 * GB, 24 * GB / 10 + POPULATE_STEP + STEP_SLACK - 1, population::memory_short},
      {4 * GB, GB + POPULATE_STEP + STEP_SLACK, population::more},
      {4 * GB, GB + POPULATE_STEP, population::memory_short},
      {4 * GB, 0, population::memory_short},
      {UINT64_MAX, UINT64_MAX, population::more},  // figures too big to hold
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.total) + " total, " + std::to_string(r.available) + " available");
    test_tables t{size_t{8} << 20, size_t{4} << 20, 5000};
    ASSERT_EQ(populate_heads(t.list, 3, POPULATE_STEP), population::more);
    const size_t before = t.ready();
    made_up_memory m(r.total, r.available, nullptr);
    EXPECT_EQ(populate_next(), r.want);
    EXPECT_EQ(t.ready() - before, r.want == population::more ? POPULATE_STEP : 0u);
    EXPECT_TRUE(population_left());
  }
  test_tables t{size_t{8} << 20, size_t{4} << 20, 5000};
  ASSERT_EQ(populate_heads(t.list, 3, POPULATE_STEP), population::more);
  made_up_memory m(4 * GB, GB, nullptr);
  EXPECT_EQ(populate_next(), population::memory_short);
  made_up_memory::known = 0;
  made_up_memory::available = 4 * GB;
  EXPECT_EQ(populate_next(), population::memory_short);
  made_up_memory::known = 1;
  EXPECT_EQ(populate_next(), population::more);
}

// The heads come whole whatever the memory available says, as a program's
// working memory does: without them the search has tables of one entry.
// Population beyond them stops where the next step would eat into the
// reserve, and the tables stay as far as they are.
TEST(TableMemory, TheHeadsComeWhateverTheMemoryAndTheStepsKeepTheReserve) {
  struct row {
    const char* what;
    uint64_t available;  // above the 1 GB reserve and its slack, before the heads
  };
  constexpr size_t HEADS = size_t{8} << 20;
  const uint64_t room = 5 * POPULATE_STEP + 100;
  const row rows[] = {
      {"none available", 0},
      {"less than the reserve", GB / 2},
      {"the reserve and its slack, no more", GB + STEP_SLACK},
      {"room for the heads and five steps", GB + STEP_SLACK + HEADS + room},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    test_tables t{size_t{24} << 20, size_t{6} << 20, 5000};
    for (table_memory& tm : t.tables) tm.ready = 0;
    made_up_memory m(4 * GB, r.available, &t);
    EXPECT_EQ(populate_heads(t.list, 3, HEADS), population::more);
    EXPECT_GE(t.ready(), HEADS);
    const size_t heads = t.ready();
    population p;
    while ((p = populate_next()) == population::more) {
    }
    EXPECT_EQ(p, population::memory_short);
    const uint64_t beyond = r.available > GB + STEP_SLACK + heads ? r.available - GB - STEP_SLACK - heads : 0;
    EXPECT_LE(t.ready() - heads, beyond);
    EXPECT_GE(t.ready() - heads + POPULATE_STEP, beyond);
    EXPECT_TRUE(population_left());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t.planted[i].check(t.tables[i].base, t.sizes[i]), "") << i;
  }
}

// A block populated whole (a record every search writes) keeps its bytes
// and comes whole into memory, whatever the memory available says.
TEST(TableMemory, ABlockIsPopulatedWholeWhateverTheMemory) {
  const size_t bytes = (size_t{5} << 20) + 18;
  for (const uint64_t available : {2 * GB, uint64_t{0}}) {
    SCOPED_TRACE(std::to_string(available >> 20) + " MB available");
    uint8_t* p = static_cast<uint8_t*>(alloc_table_memory(bytes));
    ASSERT_NE(p, nullptr);
    planted_bytes planted;
    planted.plant(p, bytes, 7);
    size_t pages = 0;
    ASSERT_LT(resident_pages(p, bytes, &pages), pages);
    made_up_memory m(4 * GB, available, nullptr);
    EXPECT_EQ(populate_block(p, bytes), population::done);
    EXPECT_EQ(resident_pages(p, bytes), pages);
    EXPECT_EQ(planted.check(p, bytes), "");
    free_table_memory(p, bytes);
  }
}

}  // namespace
