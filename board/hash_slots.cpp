/*
 * Keeps a two-level bitmap of the table groups written since the last emptying, so that a walk or
 * a clear costs what was written. Allocation puts the group bits and their summary in one block,
 * which is why freeing and populating handle both at once. Walks go through next_written_group,
 * and clear_written zeroes the groups it yields before it forgets them.
 */
#include "board/hash_slots.h"

#include <bit>
#include <cstring>

namespace {
size_t record_bytes(const written_groups* w) {
  return (size_t(w->words) + w->summary_words) * sizeof(uint64_t);
}
}  // namespace

int written_groups_alloc(written_groups* w, uint64_t entries) {
  const uint64_t groups = (entries + WRITTEN_GROUP - 1) / WRITTEN_GROUP;
  // The + 1 leaves at least one word even for zero entries. For 1000 entries there are 125 groups,
  // 2 words and 1 summary word.
  const uint64_t words = groups / 64 + 1;
  const uint64_t summary_words = words / 64 + 1;
  if (words > UINT32_MAX) return -1;
  // One block: the group bits, then their summary.
  uint64_t* bits =
      static_cast<uint64_t*>(alloc_table_memory(size_t(words + summary_words) * sizeof(uint64_t)));
  if (!bits) return -1;
  w->bits = bits;
  w->summary = bits + words;
  w->words = uint32_t(words);
  w->summary_words = uint32_t(summary_words);
  return 0;
}

void written_groups_free(written_groups* w) {
  // The block's size is computed from the word counts, so they are reset only after the release.
  free_table_memory(w->bits, record_bytes(w));
  w->bits = nullptr;
  w->summary = nullptr;
  w->words = 0;
  w->summary_words = 0;
}

population populate_written_groups(written_groups* w) { return populate_block(w->bits, record_bytes(w)); }

uint32_t next_written_group(const written_groups* w, uint32_t g) {
  if (g == NO_WRITTEN_GROUP) return NO_WRITTEN_GROUP;
  uint32_t i = g / 64;
  if (i >= w->words) return NO_WRITTEN_GROUP;
  // Masks off the groups below g: for g = 70 this is word 1 without its lowest 6 bits.
  const uint64_t word = w->bits[i] & (~uint64_t{0} << (g % 64));
  if (word) return i * 64 + uint32_t(std::countr_zero(word));
  // The next word with a written group, found through the summary; a word
  // it names is never zero, since only forget_written clears either.
  const uint32_t next = i + 1;
  uint32_t s = next / 64;
  if (s >= w->summary_words) return NO_WRITTEN_GROUP;
  uint64_t named = w->summary[s] & (~uint64_t{0} << (next % 64));
  while (named == 0) {
    if (++s >= w->summary_words) return NO_WRITTEN_GROUP;
    named = w->summary[s];
  }
  const uint32_t k = s * 64 + uint32_t(std::countr_zero(named));
  return k * 64 + uint32_t(std::countr_zero(w->bits[k]));
}

void forget_written(written_groups* w) {
  for (uint32_t s = 0; s < w->summary_words; ++s) {
    if (w->summary[s] == 0) continue;
    // Each step drops the lowest set bit, so only words named by the summary are touched.
    for (uint64_t bits = w->summary[s]; bits; bits &= bits - 1)
      w->bits[size_t(s) * 64 + size_t(std::countr_zero(bits))] = 0;
    w->summary[s] = 0;
  }
}

void clear_written(void* table, size_t entry_bytes, uint32_t entries, written_groups* w) {
  uint8_t* bytes = static_cast<uint8_t*>(table);
  for (uint32_t g = next_written_group(w, 0); g != NO_WRITTEN_GROUP; g = next_written_group(w, g + 1)) {
    const uint32_t first = g * WRITTEN_GROUP;
    const uint32_t end = written_group_end(g, entries);
    // The last group may be partial: with 20 entries, group 2 covers 16 to 19. A group starting at
    // or past the end is skipped.
    if (first < end) std::memset(bytes + size_t(first) * entry_bytes, 0, size_t(end - first) * entry_bytes);
  }
  forget_written(w);
}
