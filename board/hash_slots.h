// What the engine's hash tables (transposition, pawn and evaluation tables)
// share: the slot of a key without a division, and zeroed table memory on
// huge pages where the system offers them.
#pragma once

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

// Zero-filled memory for a table of the given size in bytes, or null. The
// probes of a big table land on random pages: on 2 MB pages they miss the
// address cache far less often than on 4 KB ones.
void* alloc_table_memory(size_t bytes);
void free_table_memory(void* p);
