// The pawn hash pht (entries of pawn structure, keyed by phk and the pawns)
// and the evaluation hash eht, which nothing probes yet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/hash_slots.h"
#include "board/table_memory.h"
#include "board/position.h"

extern pht_entry* pht;
// The entries the probe indexes (the populated part while the table is
// populated ahead), the entries allocated, and the table's memory.
extern uint32_t pht_entries;
extern uint32_t pht_capacity;
extern table_memory pht_memory;
// The groups of pht written since it was emptied.
extern written_groups pht_written;

#pragma pack(push, 4)
struct eht_entry {
  uint64_t hk1;
  int16_t score;
  uint16_t tag;  // low 16 bits of pflg, bit 0 replaced by the side to move
};
#pragma pack(pop)
static_assert(sizeof(eht_entry) == 12);

extern eht_entry* eht;
extern uint32_t eht_entries;
extern uint32_t eht_capacity;
extern table_memory eht_memory;
// The groups of eht written since it was emptied.
extern written_groups eht_written;

// Replace the table by one of `entries` zeroed entries, ready in full
// (population ahead stops first). Returns 0, or -1
// (table unchanged) for a count of 0, more than 2^32 - 1, a byte size that
// does not fit in size_t, or no memory.
int pht_alloc(uint64_t entries);
int eht_alloc(uint64_t entries);
// Both clears zero only the groups written since the table was last
// emptied, which leaves the whole table zero.
void pht_clear();
void eht_clear();
// Entries of pht that hold a structure (a non-zero key).
uint32_t pht_used_entries();
// The structure's entry into its slot; every write of pht goes here.
void pht_store(uint32_t slot, const pht_entry& e);

// Slot where the probe of the position's pawn structure ends: the first of
// the four slots from phk mod pht_entries that matches or is empty, else the
// fourth. The slot is copied into pawn_entry; returns 1 when it matches.
int pht_probe(position* pos, uint32_t* slot);

inline bool pht_matches(const pht_entry* e, bitboard pawns, uint32_t key) {
  return e->pawnbrd == pawns && e->key == key;
}

uint16_t eht_tag(const position* pos);
// Hands out the position's slot; returns 1 when it holds this position.
int eht_probe(const position* pos, eht_entry** slot);
// The slot must be one eht_probe handed out; every write of eht goes here.
void eht_store(eht_entry* slot, uint64_t hk1, int score, uint16_t tag);
