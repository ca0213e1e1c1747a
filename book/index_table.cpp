/*
 * Linear-probing hash table over a single array. Insertion looks the pair up first, doubles the
 * array if the new entry would pass half full, and only then places it, so a free slot remains and
 * both probe loops end. Entries are not removed singly, which lets a lookup stop at the first free
 * slot.
 */
#include "book/index_table.h"

#include <sys/mman.h>

#include <cstdlib>

namespace {

inline size_t slot_of(uint64_t key, uint32_t flags, size_t mask) { return idx_table_slot_of(key, flags, mask); }

// Large tables on huge pages where the system offers them: lookups are
// random, and a page-table walk per lookup would cost as much as the lookup.
idx_slot* allocate_slots(size_t n) {
  const size_t bytes = n * sizeof(idx_slot);
  // At 16 bytes a slot, 131072 slots reach 2 MiB. The slot count is a power of two from 1024 up,
  // so bytes is a multiple of either alignment, as aligned_alloc requires.
  const size_t align = bytes >= (size_t(2) << 20) ? (size_t(2) << 20) : 64;
  void* p = std::aligned_alloc(align, bytes);
  if (!p) return nullptr;
  if (align > 64) madvise(p, bytes, MADV_HUGEPAGE);
  auto* s = static_cast<idx_slot*>(p);
  for (size_t i = 0; i < n; ++i) s[i].dat_no = -1;
  return s;
}

void place(idx_slot* slots, size_t size, const idx_slot& s) {
  const size_t mask = size - 1;
  size_t i = slot_of(s.key, s.flags, mask);
  while (slots[i].dat_no >= 0) i = (i + 1) & mask;
  slots[i] = s;
}

bool grow(idx_table* t) {
  const size_t n = t->size ? 2 * t->size : 1024;
  idx_slot* bigger = allocate_slots(n);
  if (!bigger) return false;
  for (size_t i = 0; i < t->size; ++i)
    if (t->slots[i].dat_no >= 0) place(bigger, n, t->slots[i]);
  std::free(t->slots);
  t->slots = bigger;
  t->size = n;
  return true;
}

}  // namespace

void idx_table_clear(idx_table* t) {
  std::free(t->slots);
  t->slots = nullptr;
  t->size = t->used = 0;
}

int32_t idx_table_find(const idx_table* t, uint64_t key, uint32_t flags) {
  if (!t->size) return -1;
  const size_t mask = t->size - 1;
  for (size_t i = slot_of(key, flags, mask);; i = (i + 1) & mask) {
    const idx_slot& s = t->slots[i];
    if (s.dat_no < 0) return -1;
    if (s.key == key && s.flags == flags) return s.dat_no;
  }
}

int idx_table_insert(idx_table* t, uint64_t key, uint32_t flags, int32_t dat_no) {
  if (idx_table_find(t, key, flags) >= 0) return 0;
  // With 1024 slots the 513th entry gives 2 * 513 > 1024 and doubles the table. A failed grow
  // leaves the old table intact.
  if (2 * (t->used + 1) > t->size && !grow(t)) return -1;
  place(t->slots, t->size, idx_slot{key, flags, dat_no});
  ++t->used;
  return 0;
}
