/*
 * Sorts the book's index by key and flags, using temporary files so that entries beyond one run's
 * limit need not be sorted in memory at once. merge_do is the entry point: it has merge_sort order
 * only the entries added since the last sort, merges them into the sorted front held in
 * idx->sorted, and writes the result to a new file that replaces the index. merge_sort splits its
 * range until a piece fits one run, heap-sorts the pieces and merges them pairwise. The header's
 * sorted count says how much of the file is in order, so it changes only after the replacement has
 * succeeded.
 */
#include "book/index_sort.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "book/book_failure.h"

// The most entries sorted in memory as one run. It must be at least 1: with 0, a range of one
// entry would be split into an empty half, which merge_sort rejects.
int index_sort_run_limit = 655359;

namespace {

constexpr size_t COPY_BLOCK = 1048576;

// Strict order: false for equal keys, which the merges use to decide ties.
inline bool before(const idx_entry& x, const idx_entry& y) { return compare_idx_key(x.key, x.flags, &y) < 0; }

int fail(const char* tag) { return book_step_failed(tag); }

// Drops the new file of a failed rewrite, keeping the reason of the failure.
void drop_rewrite(const idx_stream* idx, FILE* out) {
  // Discarding the file can overwrite errno, and callers report the failure only afterwards.
  const int err = errno;
  discard_idx_rewrite(idx, out);
  errno = err;
}

bool read_one(FILE* f, idx_entry* e) {
  unsigned char b[IDX_ENTRY_SIZE];
  if (std::fread(b, 1, sizeof b, f) != sizeof b) return false;
  decode_idx_entry(b, e);
  return true;
}
bool write_one(FILE* f, const idx_entry& e) {
  unsigned char b[IDX_ENTRY_SIZE];
  encode_idx_entry(&e, b);
  return std::fwrite(b, 1, sizeof b, f) == sizeof b;
}

// Entries read from a stream in blocks.
// n entries from the current position of f.
bool read_entries(FILE* f, size_t n, idx_entry* out) {
  // The buffer holds at most 65536 encoded entries, however large n is; 70000 entries are read as
  // 65536 and then 4464.
  std::vector<unsigned char> raw(std::min<size_t>(n, 65536) * IDX_ENTRY_SIZE);
  for (size_t done = 0; done < n;) {
    const size_t k = std::min<size_t>(n - done, 65536);
    if (std::fread(raw.data(), IDX_ENTRY_SIZE, k, f) != k) return false;
    for (size_t i = 0; i < k; ++i) decode_idx_entry(&raw[i * IDX_ENTRY_SIZE], &out[done + i]);
    done += k;
  }
  return true;
}

// The sorted tail merged into the sorted front from the back, in place;
// on equal keys the front's entry stays first, as in the merge of two runs.
void merge_into_front(std::vector<idx_entry>* front, const std::vector<idx_entry>& tail) {
  // Filling from the back never overwrites an unread front entry, because k = i + j + 1 stays
  // above i while tail entries remain. Front 2, 5 with tail 3, 5 places the tail's 5, the front's
  // 5, then 3; the 2 is already where it belongs, so the loop can end with the tail.
  long i = long(front->size()) - 1, j = long(tail.size()) - 1;
  front->resize(front->size() + tail.size());
  // Taken after the resize, which may move the entries to new storage.
  idx_entry* out = front->data();
  for (long k = long(front->size()) - 1; j >= 0; --k) {
    if (i >= 0 && before(tail[size_t(j)], out[i])) out[k] = out[i--];
    else out[k] = tail[size_t(j--)];
  }
}

}  // namespace

// Moves a[i] down until no child is greater, in a heap counted from 1, where the children of i are
// 2i and 2i + 1. The value is held aside while greater children move up: 2, 9, 5 becomes 9, 2, 5.
// Both subtrees below i must already be heaps.
void heap_push_down(idx_entry* a, int i, int n) {
  idx_entry v = a[i];
  while (i <= n / 2) {
    int c = 2 * i;
    // Picks the greater child; c < n guards the case where the last parent has only one.
    if (c < n && before(a[c], a[c + 1])) ++c;
    if (!before(v, a[c])) break;
    a[i] = a[c];
    i = c;
  }
  a[i] = v;
}

// Sorts a[1] to a[n] upwards; a[0] is not touched. Working from the last parent back to the root
// builds the heap, then the greatest entry is swapped behind the shrinking heap. Entries with
// equal keys may change their order.
void heap_sort_entries(idx_entry* a, int n) {
  for (int i = n / 2; i >= 1; --i) heap_push_down(a, i, n);
  while (n > 1) {
    idx_entry t = a[1];
    a[1] = a[n];
    a[n] = t;
    --n;
    heap_push_down(a, 1, n);
  }
}

// Sorts entries a up to but not including b into a temporary file, which the caller must close.
// The file is left positioned at its end, so the caller has to seek to the start before reading.
// An empty range is a failure.
int merge_sort(idx_stream* idx, FILE** out, int a, int b) {
  const int n = b - a;
  if (n <= index_sort_run_limit) {
    FILE* o = std::tmpfile();
    if (!o) return fail("merge_sort() 01\n");
    if (n <= 0) {
      std::fclose(o);
      return fail("merge_sort() 04\n");
    }
    // The heap counts from 1, so n entries need n + 1 slots at least.
    auto* arr = static_cast<idx_entry*>(std::malloc((size_t(n) + 2) * sizeof(idx_entry)));
    if (!arr) {
      std::fclose(o);
      return fail("merge_sort() 02\n");
    }
    std::vector<unsigned char> raw(size_t(n) * IDX_ENTRY_SIZE);
    int rc = 0;
    // Entry a is sought at a + 1 entry sizes, which counts the header as the room of one entry; a
    // change to either size would break this.
    if (std::fseek(idx->file, long(IDX_ENTRY_SIZE) * (long(a) + 1), SEEK_SET) != 0) rc = fail("merge_sort() 03\n");
    else if (std::fread(raw.data(), 1, raw.size(), idx->file) != raw.size()) rc = fail("merge_sort() 04\n");
    if (rc == 0) {
      for (int i = 0; i < n; ++i) decode_idx_entry(&raw[size_t(i) * IDX_ENTRY_SIZE], &arr[i + 1]);
      heap_sort_entries(arr, n);
      for (int i = 0; i < n; ++i) encode_idx_entry(&arr[i + 1], &raw[size_t(i) * IDX_ENTRY_SIZE]);
      if (std::fwrite(raw.data(), 1, raw.size(), o) != raw.size() || std::fflush(o) != 0)
        rc = fail("merge_sort() 05\n");
    }
    std::free(arr);
    if (rc < 0) {
      std::fclose(o);
      return -1;
    }
    *out = o;
    return 0;
  }

  // Added as long so that large bounds do not overflow int. By the default limit, 1000000 entries
  // from 0 split at 500000, and both halves then fit one run.
  const int m = int((long(a) + b) / 2);
  FILE *r1 = nullptr, *r2 = nullptr;
  if (merge_sort(idx, &r1, a, m) < 0) return -1;
  if (merge_sort(idx, &r2, m, b) < 0) {
    std::fclose(r1);
    return -1;
  }
  // From here on both runs are open, so every failure has to close them as well as the output.
  // Closing a tmpfile also removes it.
  auto give_up = [&](FILE* o, const char* tag) {
    if (o) std::fclose(o);
    std::fclose(r1);
    std::fclose(r2);
    return fail(tag);
  };
  FILE* o = std::tmpfile();
  if (!o) return give_up(nullptr, "merge_sort() 06\n");
  long n1, n2;
  if (std::fseek(r1, 0, SEEK_END) != 0) return give_up(o, "merge_sort() 07\n");
  n1 = std::ftell(r1) / IDX_ENTRY_SIZE;
  if (std::fseek(r2, 0, SEEK_END) != 0) return give_up(o, "merge_sort() 08\n");
  n2 = std::ftell(r2) / IDX_ENTRY_SIZE;
  if (std::fseek(r1, 0, SEEK_SET) != 0) return give_up(o, "merge_sort() 09\n");
  if (std::fseek(r2, 0, SEEK_SET) != 0) return give_up(o, "merge_sort() 10\n");
  idx_entry e1, e2;
  if (n1 < 1 || !read_one(r1, &e1)) return give_up(o, "merge_sort() 11\n");
  if (n2 < 1 || !read_one(r2, &e2)) return give_up(o, "merge_sort() 12\n");
  // e1 and e2 are read but not yet written, so a run with a remainder of 0 still has one entry to
  // place.
  long rem1 = n1 - 1, rem2 = n2 - 1;  // entries after the current one of each run

  // Each write and read of the merge has its own tag, by situation.
  for (;;) {
    // On equal keys the first run's entry goes first, which keeps the runs in their file order.
    const bool first1 = !before(e2, e1);
    if (rem1 > 0 && rem2 > 0) {
      if (first1) {
        if (!write_one(o, e1)) return give_up(o, "merge_sort() 13\n");
        if (!read_one(r1, &e1)) return give_up(o, "merge_sort() 14\n");
        --rem1;
      } else {
        if (!write_one(o, e2)) return give_up(o, "merge_sort() 15\n");
        if (!read_one(r2, &e2)) return give_up(o, "merge_sort() 16\n");
        --rem2;
      }
    } else if (rem1 == 0 && rem2 == 0) {
      if (first1) {
        if (!write_one(o, e1)) return give_up(o, "merge_sort() 17\n");
        if (!write_one(o, e2)) return give_up(o, "merge_sort() 18\n");
      } else {
        if (!write_one(o, e2)) return give_up(o, "merge_sort() 19\n");
        if (!write_one(o, e1)) return give_up(o, "merge_sort() 20\n");
      }
      break;
    } else if (rem1 == 0) {
      if (first1) {
        if (!write_one(o, e1)) return give_up(o, "merge_sort() 21\n");
        // The first run is used up, so the rest of the second is copied without comparing. The
        // entry in hand is written before the next is read, and the last one after the loop.
        while (rem2 > 0) {
          if (!write_one(o, e2)) return give_up(o, "merge_sort() 31\n");
          if (!read_one(r2, &e2)) return give_up(o, "merge_sort() 32\n");
          --rem2;
        }
        if (!write_one(o, e2)) return give_up(o, "merge_sort() 28\n");
        break;
      }
      // The first run's last entry is still waiting, so just one entry is taken from the second
      // run and the comparison is made again.
      if (!write_one(o, e2)) return give_up(o, "merge_sort() 22\n");
      if (!read_one(r2, &e2)) return give_up(o, "merge_sort() 23\n");
      --rem2;
    } else {
      if (first1) {
        if (!write_one(o, e1)) return give_up(o, "merge_sort() 25\n");
        if (!read_one(r1, &e1)) return give_up(o, "merge_sort() 26\n");
        --rem1;
        continue;
      }
      if (!write_one(o, e2)) return give_up(o, "merge_sort() 27\n");
      while (rem1 > 0) {
        if (!write_one(o, e1)) return give_up(o, "merge_sort() 29\n");
        if (!read_one(r1, &e1)) return give_up(o, "merge_sort() 30\n");
        --rem1;
      }
      if (!write_one(o, e1)) return give_up(o, "merge_sort() 24\n");
      break;
    }
  }
  if (std::fflush(o) != 0) return give_up(o, "merge_sort() 33\n");
  std::fclose(r1);
  std::fclose(r2);
  // A progress mark, printed once for each pair of runs merged.
  std::putchar('o');
  *out = o;
  return 0;
}

// The sorted index is written whole into a new file, which then takes the
// old one's place: a sort that fails or is killed half-way leaves the
// index as it was. The header there says sorted = -1 until every entry is
// in place.
int merge_do(idx_stream* idx, idx_header* header) {
  std::printf("\nSorting index ");
  // A negative count marks a rewrite that never finished, so nothing says which entries can be
  // relied on.
  if (header->sorted < 0) return book_damage_found("merge_do() 07 - index damaged by an earlier failed sort\n");
  // The sort reads entries back through idx->file, so those still waiting to be written must get
  // there first.
  if (flush_idx_entries(idx) < 0) return fail("merge_do() 06\n");
  const int32_t count = header->count, sorted = header->sorted;
  if (sorted == count) {
    header->lo = 0;
    if (!write_idx_header(idx->file, header)) return fail("merge_do() 04\n");
    return 0;
  }

  // A front already in key order needs only the tail sorted and merged in;
  // the result is the same as sorting everything. The front is kept in
  // memory from one sort to the next: an import sorts many times.
  FILE* tmp = nullptr;
  if (merge_sort(idx, &tmp, sorted, count) < 0) return fail("merge_do() 01\n");
  std::vector<idx_entry>& front = idx->sorted;
  // The front in memory is reused when its size matches the header: with 1000 sorted entries held
  // and 200 added, only the 200 are read for sorting. Otherwise it is loaded from the file.
  if (int32_t(front.size()) != sorted) {
    front.resize(size_t(sorted));
    if (sorted > 0 && (std::fseek(idx->file, IDX_HEADER_SIZE, SEEK_SET) != 0 ||
                       !read_entries(idx->file, size_t(sorted), front.data()))) {
      front.clear();
      std::fclose(tmp);
      return fail("merge_do() 09\n");
    }
  }
  std::vector<idx_entry> tail(size_t(count - sorted));
  if (std::fseek(tmp, 0, SEEK_SET) != 0 || !read_entries(tmp, tail.size(), tail.data())) {
    std::fclose(tmp);
    return fail("merge_do() 03\n");
  }
  std::fclose(tmp);
  auto* buf = static_cast<unsigned char*>(std::calloc(1, COPY_BLOCK));
  if (!buf) return fail("merge_do() 04a\n");
  FILE* out = create_idx_rewrite(idx);
  if (!out) {
    std::free(buf);
    return fail("merge_do() 02 - cannot create idx.sort\n");
  }
  const idx_header rewriting = {count, IDX_HEADER_SIZE, 0, -1};
  if (!write_idx_header(out, &rewriting)) {
    std::free(buf);
    drop_rewrite(idx, out);
    return fail("merge_do() 04\n");
  }
  // From here the front in memory is ahead of the index file, so the failures below clear it and
  // the next sort reads it again. A failure before this point can leave it.
  merge_into_front(&front, tail);
  bool ok = std::fseek(out, IDX_HEADER_SIZE, SEEK_SET) == 0;
  // Whole entries only, so that none is split between two blocks.
  const size_t per_block = COPY_BLOCK / IDX_ENTRY_SIZE;
  for (size_t at = 0; ok && at < front.size(); at += per_block) {
    const size_t n = std::min(per_block, front.size() - at);
    for (size_t i = 0; i < n; ++i) encode_idx_entry(&front[at + i], buf + i * IDX_ENTRY_SIZE);
    ok = std::fwrite(buf, IDX_ENTRY_SIZE, n, out) == n;
  }
  std::free(buf);
  // The merged front is kept only once it is the file's.
  if (!ok || std::fflush(out) != 0) {
    front.clear();
    drop_rewrite(idx, out);
    return fail("merge_do() 05\n");
  }
  const idx_header done = {count, IDX_HEADER_SIZE, 0, count};
  // The final header is written only after all entries are flushed, and the file is installed only
  // after that header. The caller's header follows last, so on failure it still describes the old
  // index.
  if (!write_idx_header(out, &done) || install_idx_rewrite(idx, out) < 0) {
    front.clear();
    drop_rewrite(idx, out);
    return fail("merge_do() 08 - cannot put idx.sort in place of idx\n");
  }
  *header = done;
  return 0;
}
