#include "book/record_cache.h"

#include <cstdlib>

record_chunk* record_chunk_of(record_cache* c, uint32_t n) {
  const size_t k = n >> RECORD_CHUNK_BITS;
  if (k >= c->chunks.size()) c->chunks.resize(k + 1, nullptr);
  if (!c->chunks[k]) c->chunks[k] = static_cast<record_chunk*>(std::calloc(1, sizeof(record_chunk)));
  return c->chunks[k];
}

const dat_entry* record_find(const record_cache* c, uint32_t n) {
  const size_t k = n >> RECORD_CHUNK_BITS;
  if (k >= c->chunks.size() || !c->chunks[k]) return nullptr;
  const record_chunk* ch = c->chunks[k];
  const uint32_t i = n & (RECORD_CHUNK - 1);
  return ch->state[i] == RECORD_ABSENT ? nullptr : &ch->records[i];
}

void record_release(record_cache* c) {
  for (record_chunk* ch : c->chunks) std::free(ch);
  c->chunks.clear();
  c->chunks.shrink_to_fit();
  c->dirty.clear();
  c->dirty.shrink_to_fit();
}
