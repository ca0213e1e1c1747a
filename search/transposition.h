// The transposition table ht: packed 18-byte entries probed once by every
// full-width node, claimed while the node runs and written when it ends.
// Entries are read and written with memcpy, never through a cast pointer,
// since 18-byte entries leave most fields misaligned.
#pragma once

#include <cstdint>
#include <bit>
#include <cstring>

#include "board/hash_slots.h"
#include "board/table_memory.h"
#include "board/position.h"

constexpr uint32_t HT_ENTRY_BYTES = 18;
constexpr uint32_t HT_SPARE_ENTRIES = 32;

// Byte offsets of the fields; all little-endian.
enum : uint32_t {
  HT_OFF_KEY = 0,    // u64 hk1
  HT_OFF_TAG = 8,    // u16: bits 0-13 pflg with the side to move; 14-15 depth bits 3-4
  HT_OFF_SCORE = 10, // s16
  HT_OFF_FLAGS = 12, // u16
  HT_OFF_MOVE = 14,  // u32: bits 0-23 move, 27-31 ply of the store
};

// Opaque storage: only the accessors below touch its bytes.
struct ht_entry {
  uint8_t bytes[HT_ENTRY_BYTES];
};
static_assert(sizeof(ht_entry) == HT_ENTRY_BYTES);
static_assert(alignof(ht_entry) == 1);
static_assert(std::endian::native == std::endian::little, "entries are stored little-endian");

// Entry flags.
constexpr uint16_t HT_UPPER = 0x1;
constexpr uint16_t HT_LOWER = 0x2;
constexpr uint16_t HT_EXACT = 0x4;
constexpr uint16_t HT_NULL_FAILED = 0x8;
constexpr uint16_t HT_AGE1 = 0x10;
constexpr uint16_t HT_AGE2 = 0x20;
constexpr uint16_t HT_AGE3 = 0x40;
constexpr uint16_t HT_INUSE = 0x80;
constexpr uint16_t HT_NODE_TYPE = 0x700;
constexpr uint16_t HT_NO_BEST = 0x1000;
constexpr uint16_t HT_AGES = HT_AGE1 | HT_AGE2 | HT_AGE3;

// Probe result word.
constexpr uint32_t HT_R_MATCH = 0x01;
constexpr uint32_t HT_R_STORE = 0x02;
constexpr uint32_t HT_R_CUT = 0x04;
constexpr uint32_t HT_R_NULL_FAILED = 0x08;
constexpr uint32_t HT_R_CLAIMED = 0x10;
constexpr uint32_t HT_R_NARROW = 0x20;
constexpr uint32_t HT_R_MARK = 0x40;
constexpr uint32_t HT_R_NO_BEST = 0x80;

// Decision-table value bits.
constexpr uint8_t DT_BOUND = 1;
constexpr uint8_t DT_STORE = 2;
constexpr uint8_t DT_HIT = 4;
constexpr uint8_t DT_NARROW = 8;
constexpr uint8_t DT_CURRENT = 0x10;
constexpr uint8_t DT_MARK = 0x20;
extern const uint8_t ht_decision_table[128];

extern ht_entry* ht;
// The entries the search indexes: all of the table's, or while it is
// populated ahead, those of its populated part.
extern uint32_t ht_entries;
// The table's entries as allocated, and its memory.
extern uint32_t ht_capacity;
extern table_memory ht_memory;
// The groups of ht that probes have written since the table was emptied.
extern written_groups ht_written;

// Last iteration's root score; the probe gives no narrowing beyond 1300.
extern int32_t neg_prevscore;

// Field accessors.
inline uint64_t ht_key(const ht_entry* e) { uint64_t v; std::memcpy(&v, e->bytes + HT_OFF_KEY, 8); return v; }
inline uint16_t ht_tag(const ht_entry* e) { uint16_t v; std::memcpy(&v, e->bytes + HT_OFF_TAG, 2); return v; }
inline int16_t ht_score(const ht_entry* e) { int16_t v; std::memcpy(&v, e->bytes + HT_OFF_SCORE, 2); return v; }
inline uint16_t ht_flags(const ht_entry* e) { uint16_t v; std::memcpy(&v, e->bytes + HT_OFF_FLAGS, 2); return v; }
inline uint32_t ht_move_field(const ht_entry* e) { uint32_t v; std::memcpy(&v, e->bytes + HT_OFF_MOVE, 4); return v; }
inline void ht_set_key(ht_entry* e, uint64_t v) { std::memcpy(e->bytes + HT_OFF_KEY, &v, 8); }
inline void ht_set_tag(ht_entry* e, uint16_t v) { std::memcpy(e->bytes + HT_OFF_TAG, &v, 2); }
inline void ht_set_score(ht_entry* e, int16_t v) { std::memcpy(e->bytes + HT_OFF_SCORE, &v, 2); }
inline void ht_set_flags(ht_entry* e, uint16_t v) { std::memcpy(e->bytes + HT_OFF_FLAGS, &v, 2); }
inline void ht_set_move_field(ht_entry* e, uint32_t v) { std::memcpy(e->bytes + HT_OFF_MOVE, &v, 4); }

// The stored best move (bits 0-23 of its word; 0 = none) and the ply of the store.
inline uint32_t ht_move(const ht_entry* e) { return ht_move_field(e) & 0xffffff; }
inline uint32_t ht_ply(const ht_entry* e) { return ht_move_field(e) >> 27; }
// Stored depth in whole plies, -16..15.
int32_t ht_depth(const ht_entry* e);
// A budget in 1/128 ply as the stored depth: truncated toward zero, clamped.
int32_t ht_store_depth(int32_t budget);
// The tag of a position: pflg without bit 0, with the side to move, 14 bits.
inline uint16_t ht_position_tag(const position* pos) {
  return uint16_t(((pos->pflg & ~1u) | pos->stm) & 0x3fff);
}

// The divisor of ht_entries, kept by the probe.
extern slot_divisor ht_slot_divisor;

// First slot of a position: hk2 mod ht_entries.
inline uint32_t ht_first_slot(uint32_t hk2) { return slot_of(hk2, ht_entries, ht_slot_divisor); }

// Starts loading the position's four slots while the node does other work:
// the first read of an entry is most often a cache miss. The slots past
// the end are the spare entries, so the addresses stay inside the table.
inline void ht_prefetch(const position* pos) {
  const uint8_t* p = ht[ht_first_slot(pos->hk2)].bytes;
  __builtin_prefetch(p);
  __builtin_prefetch(p + 4 * HT_ENTRY_BYTES - 1);
}

// Entry counts for a table of n megabytes (n >= 1); 0 for n < 1.
uint64_t ht_entries_for_megabytes(int64_t megabytes);
// One zero-filled block of entries + 32 spare entries, replacing the table;
// all of it ready for the search as the system gives it (population ahead
// stops first).
// Returns 0, or -1 (table unchanged) for 0 entries, more than 2^32 - 33, a
// byte size that does not fit, or no memory.
int ht_alloc(uint64_t entries);
// Sizes and allocates ht for -ht n; -1 as ht_alloc.
int ht_alloc_megabytes(int64_t megabytes);

// Finds, claims and judges the position's slot; sets ply_state.ht_entry of
// the current ply. Never returns null.
ht_entry* ht_probe(uint32_t node_type, uint32_t* result, int32_t budget, position* pos);
// Writes the entry when the probe allowed it, otherwise drops the claim.
void ht_store(uint32_t result, ht_entry* e, int32_t score, uint32_t move, uint32_t node_type, int32_t alpha,
              int32_t beta, int32_t budget, const position* pos);
// The entry as a node writes it at its end (the store step itself, without
// the permission test).
void ht_write(ht_entry* e, int32_t score, uint32_t move, uint32_t node_type, uint32_t result, int32_t alpha,
              int32_t beta, int32_t budget, const position* pos);
// Undoes a probe without storing: a slot claimed for storing is zeroed,
// otherwise only the claim is dropped.
void ht_release(uint32_t result, ht_entry* e);

// After every finished iteration: drops all claims, ages every entry once,
// counts the ages and the pawn-hash usage into search_stats.
void age_ht();
// Empties the table at the cost of what the searches wrote since it was last
// emptied, whatever its size; clear_ht_on_move is its copy for the clears
// between moves.
void clear_ht();
void clear_ht_on_move();

// The aged table: 16-byte records the search never reads.
constexpr uint32_t AGED_ENTRY_BYTES = 16;
constexpr uint32_t aged_entries = 1024;
extern uint8_t aged_ht[aged_entries * AGED_ENTRY_BYTES];
void mark_aged_ht_old();
void clear_aged_ht();
void clear_aged_ht_on_move();

// The evaluation's tables cleared together with ht.
void clear_pht();
void clear_eht();
void clear_pht_on_move();
void clear_eht_on_move();

// The start's population of the three tables ahead of the search: the
// first head_bytes of them here (a small table whole) and their records of
// written groups whole, the rest left to populate_next; the tables then
// index their populated parts. The tables must be empty.
constexpr size_t TABLE_HEAD_BYTES = size_t{64} << 20;
population populate_tables_ahead(size_t head_bytes);
