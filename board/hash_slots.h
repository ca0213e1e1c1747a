// What the engine's hash tables (transposition, pawn and evaluation tables)
// share: the slot of a key without a division, zeroed table memory that the
// search indexes only once it is populated, and the record of what was
// written.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// a mod n for a 32-bit a and n >= 1 without a division: with
// m = floor((2^64 - 1) / n) + 1, the high 64 bits of (m * a mod 2^64) * n
// are exactly a mod n (Lemire, Kaser and Kurz). m of n = 1 wraps to 0,
// which gives 0 as it should.
constexpr uint64_t mod_magic(uint32_t n) { return ~uint64_t{0} / n + 1; }
constexpr uint32_t mod_by_magic(uint32_t a, uint32_t n, uint64_t m) {
  return uint32_t((static_cast<unsigned __int128>(m * a) * n) >> 64);
}

// A table size with its multiplier; slot_of refreshes it whenever the size
// it is asked with differs, so a table may be resized at any time.
struct slot_divisor {
  uint32_t n;
  uint64_t m;
};
inline uint32_t slot_of(uint32_t key, uint32_t n, slot_divisor& d) {
  if (d.n != n) d = {n, mod_magic(n)};
  return mod_by_magic(key, n, d.m);
}

// Zero-filled memory for a table of the given size in bytes, or null. A big
// block comes straight from the system, aligned to a huge page and asked to
// be backed by huge pages: its pages take no memory until populated or
// written.
void* alloc_table_memory(size_t bytes);
// Gives back a block of alloc_table_memory, with the size it was asked for.
void free_table_memory(void* p, size_t bytes);

// Makes [p, p + bytes) resident and writable without changing a byte of it,
// also while another thread writes there: 0, or -1 when the system has no
// memory for it. The system's MADV_POPULATE_WRITE does it; where the system
// lacks it, each page gets an atomic OR with 0, a write that keeps its
// contents.
int populate_table_memory(void* p, size_t bytes);
// Set once the system has refused MADV_POPULATE_WRITE; tests set it to try
// the touch.
extern std::atomic<int> populate_by_touch;

// A table's block and how much of it the search may index. A first write to
// a page costs the system far more than a search's work there (some 15 us a
// small page here, milliseconds a huge page new to the machine), so a table
// populated ahead is indexed only as far as it is populated; the rest is
// populated in idle time. A table that is not populated ahead is ready in
// full, as the system gives it.
struct table_memory {
  uint8_t* base;
  size_t bytes;
  std::atomic<size_t> ready;  // bytes from base on that the search may index
};
// The entries of a table of `capacity` entries (and `spare` more past them,
// which must be ready too) that lie in its ready part; at least 1. A table
// takes a new count only while it is empty: no entry ever moves.
uint32_t ready_entries(const table_memory* m, size_t entry_bytes, uint32_t capacity, uint32_t spare);

// Population ahead of the search, in steps of POPULATE_STEP bytes (a huge
// page): the first head_bytes of the tables, shared in proportion to their
// sizes, here and now (a small table is populated whole), so a start costs
// the same at every size; the rest is left to populate_next. The tables
// must stay allocated while population goes on.
constexpr size_t POPULATE_STEP = size_t{2} << 20;
void populate_heads(table_memory* const* tables, int count, size_t head_bytes);
// Populates the next step of the table with the smallest ready share and
// makes it ready: 1 while more is left, 0 when every table is ready or the
// system refused a step (the tables then stay as far as they are ready).
int populate_next();
// One helper thread runs populate_next until every table is ready,
// touching no memory that a search indexes. In idle time (at the lowest
// priority, SCHED_IDLE) it takes only time that no other work of the
// machine wants; tests, which cannot count on idle time, run it at their
// own priority. 0 (also when nothing is left), or -1 when no thread could
// be started.
int start_populating(int in_idle_time);
// Stops the helper thread and waits for it, and forgets the tables: each
// stays as far as it is ready.
void stop_populating();

// Which groups of WRITTEN_GROUP neighbouring entries of a table have been
// written since it was last emptied. A short search writes a few thousand
// entries of a table of millions: clearing or walking only the written
// groups costs what the search wrote, not what the table holds. Holds while
// every write that makes an empty entry non-empty is noted.
//
// The group bits of a big table are megabytes themselves, so a summary with
// one bit per word of them says which words may be non-zero: walks and
// forgetting read the summary (a 64th of the bits) and only the words it
// names.
constexpr uint32_t WRITTEN_GROUP = 8;
constexpr uint32_t NO_WRITTEN_GROUP = UINT32_MAX;
struct written_groups {
  uint64_t* bits;     // one bit per group
  uint64_t* summary;  // one bit per word of bits
  uint32_t words;
  uint32_t summary_words;
};
// Fills w with a record of clean groups for a table of `entries` (the bits w
// held stay the caller's); 0, or -1 (w unchanged) when there is no memory.
int written_groups_alloc(written_groups* w, uint64_t entries);
void written_groups_free(written_groups* w);
inline void note_written(written_groups* w, uint32_t entry) {
  const uint32_t g = entry / WRITTEN_GROUP;
  const uint32_t word = g / 64;
  w->bits[word] |= uint64_t{1} << (g % 64);
  w->summary[word / 64] |= uint64_t{1} << (word % 64);
}
// The first written group from g on, or NO_WRITTEN_GROUP.
uint32_t next_written_group(const written_groups* w, uint32_t g);
// One past the last entry of group g in a table of `entries`.
inline uint32_t written_group_end(uint32_t g, uint32_t entries) {
  const uint64_t end = uint64_t(g) * WRITTEN_GROUP + WRITTEN_GROUP;
  return end < entries ? uint32_t(end) : entries;
}
void forget_written(written_groups* w);
// Zeroes the written groups of a table of `entries` entries of entry_bytes
// each, then forgets them: the whole table is then zero.
void clear_written(void* table, size_t entry_bytes, uint32_t entries, written_groups* w);
