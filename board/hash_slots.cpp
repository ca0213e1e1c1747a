#include "board/hash_slots.h"

#include <sys/mman.h>

#include <bit>
#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t HUGE_PAGE = size_t{2} << 20;
}

void* alloc_table_memory(size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (bytes < HUGE_PAGE) return std::calloc(1, bytes);
  // Whole huge pages, aligned to one; the advice is a hint and its failure
  // changes nothing but the speed.
  if (bytes > SIZE_MAX - HUGE_PAGE) return nullptr;
  const size_t rounded = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
  void* p = std::aligned_alloc(HUGE_PAGE, rounded);
  if (!p) return nullptr;
#ifdef MADV_HUGEPAGE
  madvise(p, rounded, MADV_HUGEPAGE);
#endif
  std::memset(p, 0, rounded);
  return p;
}

void free_table_memory(void* p) { std::free(p); }

int written_groups_alloc(written_groups* w, uint64_t entries) {
  const uint64_t groups = (entries + WRITTEN_GROUP - 1) / WRITTEN_GROUP;
  const uint64_t words = groups / 64 + 1;
  if (words > UINT32_MAX) return -1;
  uint64_t* bits = static_cast<uint64_t*>(std::calloc(size_t(words), sizeof(uint64_t)));
  if (!bits) return -1;
  w->bits = bits;
  w->words = uint32_t(words);
  return 0;
}

void written_groups_free(written_groups* w) {
  std::free(w->bits);
  w->bits = nullptr;
  w->words = 0;
}

uint32_t next_written_group(const written_groups* w, uint32_t g) {
  if (g == NO_WRITTEN_GROUP) return NO_WRITTEN_GROUP;
  uint32_t i = g / 64;
  if (i >= w->words) return NO_WRITTEN_GROUP;
  uint64_t word = w->bits[i] & (~uint64_t{0} << (g % 64));
  while (word == 0) {
    if (++i >= w->words) return NO_WRITTEN_GROUP;
    word = w->bits[i];
  }
  return i * 64 + uint32_t(std::countr_zero(word));
}

void forget_written(written_groups* w) {
  if (w->bits) std::memset(w->bits, 0, size_t(w->words) * sizeof(uint64_t));
}

void clear_written(void* table, size_t entry_bytes, uint32_t entries, written_groups* w) {
  uint8_t* bytes = static_cast<uint8_t*>(table);
  for (uint32_t g = next_written_group(w, 0); g != NO_WRITTEN_GROUP; g = next_written_group(w, g + 1)) {
    const uint32_t first = g * WRITTEN_GROUP;
    const uint32_t end = written_group_end(g, entries);
    if (first < end) std::memset(bytes + size_t(first) * entry_bytes, 0, size_t(end - first) * entry_bytes);
  }
  forget_written(w);
}
