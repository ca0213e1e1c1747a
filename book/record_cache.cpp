/*
 * Maps a record number to its chunk by the high bits and to its slot by the low 16: record 70000
 * is slot 4464 of chunk 1.
 */
#include "book/record_cache.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace {

// On huge pages where offered: records are read at random.
record_chunk* allocate_chunk() {
  constexpr size_t HUGE = size_t(2) << 20;
  const size_t bytes = (sizeof(record_chunk) + HUGE - 1) / HUGE * HUGE;
  void* p = std::aligned_alloc(HUGE, bytes);
  if (!p) return nullptr;
  madvise(p, bytes, MADV_HUGEPAGE);
  auto* c = static_cast<record_chunk*>(p);
  // The records stay uninitialised; only the state bytes tell which of them hold data.
  std::memset(c->state, RECORD_ABSENT, sizeof c->state);
  return c;
}

}  // namespace

record_chunk* record_chunk_of(record_cache* c, uint32_t n) {
  const size_t k = n >> RECORD_CHUNK_BITS;
  if (k >= c->chunks.size()) c->chunks.resize(k + 1, nullptr);
  // A failed allocation leaves the entry null, so the next call tries again.
  if (!c->chunks[k]) c->chunks[k] = allocate_chunk();
  return c->chunks[k];
}

const dat_entry* record_find(const record_cache* c, uint32_t n) {
  const size_t k = n >> RECORD_CHUNK_BITS;
  if (k >= c->chunks.size() || !c->chunks[k]) return nullptr;
  const record_chunk* ch = c->chunks[k];
  const uint32_t i = n & (RECORD_CHUNK - 1);
  return ch->state[i] == RECORD_ABSENT ? nullptr : &ch->records[i];
}

// Drops the dirty list unwritten and leaves pointers from record_find dangling.
void record_release(record_cache* c) {
  for (record_chunk* ch : c->chunks) std::free(ch);
  c->chunks.clear();
  c->chunks.shrink_to_fit();
  c->dirty.clear();
  c->dirty.shrink_to_fit();
}
