#include "eval/pawn_hash.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "board/hash_slots.h"
#include "board/table_memory.h"

namespace {
// Until game control allocates the tables, one static slot each keeps every
// probe in bounds.
pht_entry pht_fallback[1];
eht_entry eht_fallback[1];
uint64_t pht_written_fallback[2];  // one word of group bits, one of summary
uint64_t eht_written_fallback[2];
slot_divisor pht_divisor = {1, mod_magic(1)};
slot_divisor eht_divisor = {1, mod_magic(1)};

// A fresh zeroed table with its clean record of written groups in place of
// the old ones, ready in full; -1 (nothing changed) when the count is out
// of range or there is no memory.
template <class T>
int replace_table(T** table, uint32_t* count, uint32_t* capacity, table_memory* memory,
                  written_groups* written, T* fallback, uint64_t entries) {
  if (entries == 0 || entries > std::numeric_limits<uint32_t>::max()) return -1;
  if (entries > std::numeric_limits<size_t>::max() / sizeof(T)) return -1;
  written_groups w{};
  if (written_groups_alloc(&w, entries) < 0) return -1;
  T* fresh = static_cast<T*>(alloc_table_memory(static_cast<size_t>(entries) * sizeof(T)));
  if (!fresh) {
    written_groups_free(&w);
    return -1;
  }
  stop_populating();
  if (*table != fallback) {
    free_table_memory(*table, memory->bytes);
    written_groups_free(written);
  }
  *table = fresh;
  *count = *capacity = static_cast<uint32_t>(entries);
  memory->base = reinterpret_cast<uint8_t*>(fresh);
  memory->bytes = static_cast<size_t>(entries) * sizeof(T);
  memory->ready = memory->bytes;
  *written = w;
  return 0;
}
}  // namespace

pht_entry* pht = pht_fallback;
uint32_t pht_entries = 1;
uint32_t pht_capacity = 1;
table_memory pht_memory = {reinterpret_cast<uint8_t*>(pht_fallback), sizeof pht_fallback,
                           sizeof pht_fallback};
written_groups pht_written = {pht_written_fallback, pht_written_fallback + 1, 1, 1};
eht_entry* eht = eht_fallback;
uint32_t eht_entries = 1;
uint32_t eht_capacity = 1;
table_memory eht_memory = {reinterpret_cast<uint8_t*>(eht_fallback), sizeof eht_fallback,
                           sizeof eht_fallback};
written_groups eht_written = {eht_written_fallback, eht_written_fallback + 1, 1, 1};

int pht_alloc(uint64_t entries) {
  return replace_table(&pht, &pht_entries, &pht_capacity, &pht_memory, &pht_written, pht_fallback, entries);
}
int eht_alloc(uint64_t entries) {
  return replace_table(&eht, &eht_entries, &eht_capacity, &eht_memory, &eht_written, eht_fallback, entries);
}

// Entries outside the written groups are empty already, so the clears cost
// what was written, whatever the tables' size. The empty table then takes
// in what population has made ready since.
void pht_clear() {
  clear_written(pht, sizeof(pht_entry), pht_entries, &pht_written);
  pht_entries = ready_entries(&pht_memory, sizeof(pht_entry), pht_capacity, 0);
}
void eht_clear() {
  clear_written(eht, sizeof(eht_entry), eht_entries, &eht_written);
  eht_entries = ready_entries(&eht_memory, sizeof(eht_entry), eht_capacity, 0);
}

uint32_t pht_used_entries() {
  uint32_t used = 0;
  for (uint32_t g = next_written_group(&pht_written, 0); g != NO_WRITTEN_GROUP;
       g = next_written_group(&pht_written, g + 1)) {
    const uint32_t end = written_group_end(g, pht_entries);
    for (uint32_t i = g * WRITTEN_GROUP; i < end; ++i)
      if (pht[i].key != 0) ++used;
  }
  return used;
}

void pht_store(uint32_t slot, const pht_entry& e) {
  note_written(&pht_written, slot);
  pht[slot] = e;
}

int pht_probe(position* pos, uint32_t* slot) {
  const bitboard pawns = pos->brdP[WHT] | pos->brdP[BLK];
  const uint32_t n = pht_entries;
  uint32_t s = slot_of(pos->phk, n, pht_divisor);
  for (int i = 0;; ++i) {
    const pht_entry* e = &pht[s];
    if (pht_matches(e, pawns, pos->phk) || (e->pawnbrd == 0 && e->key == 0) || i == 3) break;
    s = s + 1 == n ? 0 : s + 1;
  }
  *slot = s;
  pos->pawn_entry = pht[s];
  return pht_matches(&pos->pawn_entry, pawns, pos->phk);
}

uint16_t eht_tag(const position* pos) { return uint16_t((pos->pflg & 0xfffe) | (pos->stm & 1)); }

int eht_probe(const position* pos, eht_entry** slot) {
  eht_entry* e = &eht[slot_of(pos->hk2, eht_entries, eht_divisor)];
  *slot = e;
  return e->hk1 == pos->hk1 && e->tag == eht_tag(pos);
}

void eht_store(eht_entry* slot, uint64_t hk1, int score, uint16_t tag) {
  note_written(&eht_written, uint32_t(slot - eht));
  slot->hk1 = hk1;
  slot->score = int16_t(score);
  slot->tag = tag;
}
