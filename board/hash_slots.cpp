#include "board/hash_slots.h"

#include <sys/mman.h>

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
