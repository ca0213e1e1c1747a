/*
 * Drives merge_do() over generated books and compares the resulting index with what key order,
 * stored counts and lookups should show. A sort_book holds one open session: tests add entries
 * through it, sort, then read the index bytes back or reopen the directory to see what closing
 * left there. Scoped guards change the run limit and the process file-size limit, so that large
 * ranges are split and writes fail at chosen points. Opening an empty directory already yields one
 * entry, hence totals one above the number added.
 */
#include <signal.h>
#include <sys/resource.h>

#include <random>
#include <string>

#include "book_test_util.h"

namespace {

// The streams and header stay open for the object's lifetime, so a test that reads the committed
// files or reopens the directory must first let this go out of scope. file_name has to be set
// before on_disk() is used on a book that has no work copy.
struct sort_book {
  idx_stream idx;
  dat_stream dat;
  idx_header header{};
  dat_entry record{};
  int32_t record_no = 0;
  explicit sort_book(const book_dir& d) {
    EXPECT_EQ(open_files(d.path.c_str(), d.path.c_str(), &idx, &dat, &header, &record, &record_no), 0);
  }
  ~sort_book() {
    if (idx.file) close_files(&idx, &dat, &header);
  }
  void add(uint64_t key, uint32_t flags, int32_t n = 0) { ASSERT_EQ(create_idx_entry(&idx, key, flags, &header, n), 0); }
  std::vector<idx_entry> on_disk() {
    // Entries may still be held in memory, so they are flushed before the file is read by path.
    EXPECT_EQ(flush_idx_entries(&idx), 0);
    std::string raw = book_dir::read_text(written());
    std::vector<idx_entry> v;
    for (size_t at = IDX_HEADER_SIZE; at + IDX_ENTRY_SIZE <= raw.size(); at += IDX_ENTRY_SIZE) {
      idx_entry e;
      decode_idx_entry(reinterpret_cast<const unsigned char*>(raw.data()) + at, &e);
      v.push_back(e);
    }
    return v;
  }
  // The index as the session has written it: a new book's lives in the
  // work copy until closing commits it.
  std::string written() const { return idx.working ? idx_work_path(&idx) : file_name; }
  std::string file_name;
};

// Strict order: two entries with the same key and flags fail too, so this suits only books without
// duplicates.
bool in_key_order(const std::vector<idx_entry>& v) {
  for (size_t i = 1; i < v.size(); ++i)
    if (compare_idx_key(v[i].key, v[i].flags, &v[i - 1]) <= 0) return false;
  return true;
}

// merge_do with its standard output.
int sort_capturing(sort_book* b, std::string* out) {
  testing::internal::CaptureStdout();
  int rc = merge_do(&b->idx, &b->header);
  std::fflush(stdout);
  *out = testing::internal::GetCapturedStdout();
  return rc;
}

// The limit is a global, so it is put back on scope exit, also when an ASSERT leaves the test
// early.
struct run_limit {
  int saved = index_sort_run_limit;
  explicit run_limit(int n) { index_sort_run_limit = n; }
  ~run_limit() { index_sort_run_limit = saved; }
};

TEST(IndexSort, SortsRandomEntriesInMemory) {
  book_dir dir;
  sort_book b(dir);
  b.file_name = dir.file("idx");
  std::mt19937_64 rng(7);
  // 999 entries plus the one from opening make the 1000 expected below.
  for (int i = 1; i < 1000; ++i) b.add(rng(), uint32_t(rng()), i);
  std::string out;
  ASSERT_EQ(sort_capturing(&b, &out), 0);
  EXPECT_EQ(out, "\nSorting index ");
  EXPECT_EQ(b.header.count, 1000);
  EXPECT_EQ(b.header.sorted, 1000);
  EXPECT_EQ(b.header.lo, 0);
  std::vector<idx_entry> v = b.on_disk();
  ASSERT_EQ(v.size(), 1000u);
  EXPECT_TRUE(in_key_order(v));
  // Bisection alone finds every entry now.
  for (const idx_entry& e : v) EXPECT_EQ(find_position(&b.idx, &b.header, e.key, e.flags), e.dat_no);
  std::string raw = book_dir::read_text(b.written());
  EXPECT_EQ(raw.substr(12, 4), std::string("\xE8\x03\0\0", 4));  // sorted count on disk
}

TEST(IndexSort, LargeRangesGoThroughMergedRuns) {
  // The index holds 1001 entries. A limit of 600 gives two runs and one "o"; 300 gives four runs
  // (300, 300, 300, 101) and three; 1001 takes everything in one run and prints none.
  const struct {
    int limit;
    const char* output;
  } cases[] = {{600, "\nSorting index o"}, {300, "\nSorting index ooo"}, {1001, "\nSorting index "}};
  for (const auto& c : cases) {
    book_dir dir;
    sort_book b(dir);
    b.file_name = dir.file("idx");
    std::mt19937_64 rng(11);
    for (int i = 1; i < 1001; ++i) b.add(rng() % 5000, uint32_t(rng() % 3), i);  // many equal keys
    run_limit limit(c.limit);
    std::string out;
    ASSERT_EQ(sort_capturing(&b, &out), 0);
    EXPECT_EQ(out, c.output);
    std::vector<idx_entry> v = b.on_disk();
    ASSERT_EQ(v.size(), 1001u);
    // Keys and flags are drawn from small ranges and can repeat, so equal neighbours are accepted
    // here.
    for (size_t i = 1; i < v.size(); ++i) EXPECT_LE(compare_idx_key(v[i - 1].key, v[i - 1].flags, &v[i]), 0);
  }
}

TEST(IndexSort, EqualKeysAreOrderedByFlags) {
  book_dir dir;
  sort_book b(dir);
  b.file_name = dir.file("idx");
  b.add(5, 9);
  b.add(5, 1);
  b.add(3, 0xFFFFFFFF);
  b.add(5, 4);
  b.add(~0ull, 0);
  ASSERT_EQ(merge_do(&b.idx, &b.header), 0);
  std::vector<idx_entry> v = b.on_disk();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_TRUE(in_key_order(v));
  EXPECT_EQ(v[0].key, 3u);
  EXPECT_EQ(v[1].flags, 1u);
  EXPECT_EQ(v[2].flags, 4u);
  EXPECT_EQ(v[3].flags, 9u);
  // Index 4 is left for the entry made on opening; the largest 64-bit key must come last, which a
  // signed comparison would get wrong.
  EXPECT_EQ(v[5].key, ~0ull);
}

// Sorting in steps (a sorted front, then a tail merged in) gives the same
// file as sorting everything at once; sorting again changes nothing.
TEST(IndexSort, SortingInStepsEqualsSortingOnce) {
  std::mt19937_64 rng(3);
  std::vector<std::pair<uint64_t, uint32_t>> keys;
  for (int i = 0; i < 3000; ++i) keys.emplace_back(rng(), uint32_t(rng() & 0xFF));
  book_dir once, steps;
  std::string a, b2;
  {
    sort_book b(once);
    for (auto [k, f] : keys) b.add(k, f);
    ASSERT_EQ(merge_do(&b.idx, &b.header), 0);
  }
  {
    run_limit limit(700);
    sort_book b(steps);
    for (size_t i = 0; i < keys.size(); ++i) {
      b.add(keys[i].first, keys[i].second);
      // Sorts after 1000 and 2200 additions, then once more at the end. The unsorted parts are
      // 1001, 1200 and 800 entries, each above the limit of 700, so every step needs more than one
      // run.
      if (i == 999 || i == 2199) {
        ASSERT_EQ(merge_do(&b.idx, &b.header), 0);
      }
    }
    ASSERT_EQ(merge_do(&b.idx, &b.header), 0);
  }
  a = book_dir::read_text(once.file("idx"));
  b2 = book_dir::read_text(steps.file("idx"));
  EXPECT_EQ(a, b2);
  {
    sort_book b(steps);
    // The sorted count comes from the reopened file: 3000 added entries plus the first, with no
    // unsorted tail left.
    EXPECT_EQ(b.header.sorted, 3001);
    ASSERT_EQ(merge_do(&b.idx, &b.header), 0);
  }
  EXPECT_EQ(book_dir::read_text(steps.file("idx")), a);
}

// Writes fail beyond a file-size limit (and SIGXFSZ is ignored meanwhile).
struct file_size_limit {
  rlimit saved;
  void (*old_handler)(int);
  explicit file_size_limit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    // By default SIGXFSZ ends the process; ignored, it lets the oversized write return an error
    // that merge_do() can report.
    old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit r = saved;
    // Only the soft limit is lowered, because an unprivileged process could not raise a lowered
    // hard limit again.
    r.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~file_size_limit() {
    // The limit is lifted before the handler returns, so no write can meet the limit with the
    // default action in place.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
  }
};

// A book of 2001 entries, all unsorted: idx is 32032 bytes, a whole run 32016.
void make_unsorted_book(const book_dir& dir, std::vector<std::pair<uint64_t, uint32_t>>* keys) {
  std::mt19937_64 rng(5);
  sort_book b(dir);
  for (int i = 0; i < 2000; ++i) {
    keys->emplace_back(rng(), uint32_t(rng() & 0xF));
    b.add(keys->back().first, keys->back().second);
  }
}

TEST(IndexSort, ASortThatFailsBeforeTheRewriteLeavesAWorkingBook) {
  book_dir dir;
  std::vector<std::pair<uint64_t, uint32_t>> keys;
  make_unsorted_book(dir, &keys);
  {
    sort_book b(dir);
    int rc;
    {
      // Held only around the sort, so that later lookups and closing run without the limit.
      file_size_limit limit(20000);  // the run cannot be written
      rc = merge_do(&b.idx, &b.header);
    }
    EXPECT_EQ(rc, -1);
    EXPECT_NE(dir.err_log().find("merge_do() 01\n"), std::string::npos);
    EXPECT_EQ(b.header.sorted, 0);
    // The expected 0 is the record number each entry was added with. With sorted still 0, lookups
    // must find them in the unsorted part.
    for (auto [k, f] : keys) EXPECT_EQ(find_position(&b.idx, &b.header, k, f), 0);
  }
  sort_book b(dir);
  EXPECT_EQ(b.header.count, 2001);
  for (auto [k, f] : keys) EXPECT_EQ(find_position(&b.idx, &b.header, k, f), 0);
}

// The new index is written beside the old one, which stays in use.
TEST(IndexSort, ASortThatFailsDuringTheRewriteLeavesTheBookAsItWas) {
  book_dir dir;
  std::vector<std::pair<uint64_t, uint32_t>> keys;
  make_unsorted_book(dir, &keys);
  const std::string before = book_dir::read_text(dir.file("idx"));
  {
    sort_book b(dir);
    int rc;
    {
      // Lies between the 32016 bytes of the run and the 32032 of the whole index, so the failure
      // comes only at the rewrite.
      file_size_limit limit(32020);  // the run fits, the rewritten index does not
      rc = merge_do(&b.idx, &b.header);
    }
    EXPECT_EQ(rc, -1);
    EXPECT_NE(dir.err_log().find("merge_do() 05\n"), std::string::npos);
    EXPECT_EQ(b.header.sorted, 0);
    for (auto [k, f] : keys) EXPECT_EQ(find_position(&b.idx, &b.header, k, f), 0);
    EXPECT_EQ(book_dir::read_text(dir.file("idx")), before);
    EXPECT_FALSE(std::filesystem::exists(dir.file("idx.sort")));
  }
  EXPECT_EQ(book_dir::read_text(dir.file("idx")), before);
  sort_book b(dir);
  EXPECT_EQ(b.header.count, 2001);
  for (auto [k, f] : keys) EXPECT_EQ(find_position(&b.idx, &b.header, k, f), 0);
}

TEST(IndexSort, HeapSortOrdersElementsOneToN) {
  std::vector<idx_entry> a(12);
  std::mt19937_64 rng(1);
  for (int i = 1; i <= 10; ++i) a[size_t(i)] = {i, uint32_t(rng() & 3), rng() % 4};
  // Slots 0 and 11 lie just outside the sorted range 1 to 10; their -7 shows whether the sort
  // touched them.
  a[0] = a[11] = {-7, 0, 0};
  heap_sort_entries(a.data(), 10);
  for (int i = 2; i <= 10; ++i) EXPECT_LE(compare_idx_key(a[size_t(i - 1)].key, a[size_t(i - 1)].flags, &a[size_t(i)]), 0);
  EXPECT_EQ(a[0].dat_no, -7);
  EXPECT_EQ(a[11].dat_no, -7);
}

}  // namespace
