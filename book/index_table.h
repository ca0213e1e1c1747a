// The in-memory lookup of the open book's index: every entry's (key, flags)
// and record number in an open-addressing hash, so that a lookup costs one
// or two memory reads however large the index grows. It holds values, not
// file positions, and so survives the index sort unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

struct idx_slot {
  uint64_t key;
  uint32_t flags;
  int32_t dat_no;  // -1: free
};

struct idx_table {
  idx_slot* slots = nullptr;  // a power of two, at most half full
  size_t size = 0;
  size_t used = 0;
};

inline size_t idx_table_slot_of(uint64_t key, uint32_t flags, size_t mask) {
  uint64_t h = (key ^ (uint64_t(flags) * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
  return size_t(h ^ (h >> 31)) & mask;
}

void idx_table_clear(idx_table* t);
// The first record number inserted for (key, flags), or -1.
int32_t idx_table_find(const idx_table* t, uint64_t key, uint32_t flags);
// Starts loading the slot of (key, flags) into the cache.
inline void idx_table_prefetch(const idx_table* t, uint64_t key, uint32_t flags);
// Keeps an earlier entry of the same (key, flags), as a scan in file order
// would find it. -1 when memory runs out.
int idx_table_insert(idx_table* t, uint64_t key, uint32_t flags, int32_t dat_no);

inline void idx_table_prefetch(const idx_table* t, uint64_t key, uint32_t flags) {
  if (t->size) __builtin_prefetch(&t->slots[idx_table_slot_of(key, flags, t->size - 1)]);
}
