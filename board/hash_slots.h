// What the engine's hash tables (transposition, pawn and evaluation tables)
// share besides their memory (board/table_memory.h): the slot of a key
// without a division, and the record of what was written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/table_memory.h"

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
// Brings the record into memory, keeping its bits, as populate_block does.
population populate_written_groups(written_groups* w);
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
