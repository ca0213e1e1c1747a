// Records of "dat" held in memory while the book is open, by record number,
// in chunks allocated when first touched: a lookup is an index, not a
// search. Records read from the file stay (the positions near the start of
// the games come back again and again); new and rewritten ones are marked
// for the next write to the file.
#pragma once

#include <cstdint>
#include <vector>

#include "book/book_layout.h"

constexpr uint32_t RECORD_CHUNK_BITS = 16;  // 65536 records (3.6 MiB) a chunk
constexpr uint32_t RECORD_CHUNK = 1u << RECORD_CHUNK_BITS;

enum : uint8_t { RECORD_ABSENT = 0, RECORD_CLEAN = 1, RECORD_DIRTY = 2 };

struct record_chunk {
  dat_entry records[RECORD_CHUNK];
  uint8_t state[RECORD_CHUNK];
};

struct record_cache {
  std::vector<record_chunk*> chunks;
  std::vector<uint32_t> dirty;  // rewritten records below the file's end
};

// The record's slot, allocating its chunk; nullptr when memory runs out.
record_chunk* record_chunk_of(record_cache* c, uint32_t n);
// The record when it is held, else nullptr.
const dat_entry* record_find(const record_cache* c, uint32_t n);
void record_release(record_cache* c);
