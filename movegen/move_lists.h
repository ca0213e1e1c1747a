// Move-list entries, the kind and key tables the generators build entries
// from, and the three list sorts whose order the searches depend on.
#pragma once

#include <cstdint>

#include "board/make.h"
#include "board/move.h"
#include "board/position.h"

// Low half: the move word with flags and key byte; high half: the ordering
// score (history counter of quiet moves, else 0).
using move_entry = uint64_t;

constexpr move_word entry_move(move_entry e) { return move_word(e); }
constexpr uint32_t entry_score(move_entry e) { return uint32_t(e >> 32); }
constexpr move_entry make_entry(move_word m, uint32_t score = 0) { return (uint64_t(score) << 32) | m; }
constexpr move_word with_ordkey(move_word m, uint32_t key) { return (m & 0x00ffffffu) | (key << 24); }

// Appends one entry. The capacities cover every position the set-up accepts;
// a debug build stops if that ever fails, a release build drops the move
// rather than write past the list.
inline void list_push(uint64_t* list, int32_t& count, int capacity, move_entry e) {
  TARVISH_ASSERT(count < capacity);
  if (count < capacity) list[count++] = e;
}
inline void push_cp1(move_list_block& lb, move_word m) { list_push(lb.CP1, lb.cntCP1, CP1_CAPACITY, m); }
inline void push_cp2(move_list_block& lb, move_word m) { list_push(lb.CP2, lb.cntCP2, CP2_CAPACITY, m); }
inline void push_ncp(move_list_block& lb, move_word m, uint32_t score) {
  list_push(lb.NCP, lb.cntNCP, NCP_CAPACITY, make_entry(m, score));
}

// Promotion index: the column of promo_capture_kind and promo_kind.
enum : uint32_t { PROMO_KNIGHT = 0, PROMO_BISHOP = 1, PROMO_ROOK = 2, PROMO_QUEEN = 3 };

// [attacker class][victim class]; column 5 (a king victim) is no move.
inline constexpr uint8_t capture_kind[6][6] = {
    {5, 4, 3, 2, 1, 0},      {27, 26, 25, 24, 23, 0}, {32, 31, 30, 29, 28, 0},
    {37, 36, 35, 34, 33, 0}, {42, 41, 40, 39, 38, 0}, {47, 46, 45, 44, 43, 0},
};
// [victim class][promotion index]
inline constexpr uint8_t promo_capture_kind[6][6] = {
    {0, 0, 0, 0, 0, 0},      {22, 21, 20, 19, 0, 0}, {18, 17, 16, 15, 0, 0},
    {14, 13, 12, 11, 0, 0},  {10, 9, 8, 7, 0, 0},    {0, 0, 0, 0, 0, 0},
};
inline constexpr uint8_t promo_kind[4] = {53, 52, 51, 50};
inline constexpr uint8_t quiet_kind[6] = {54, 55, 56, 57, 58, 59};

// Key tables by piece class, pawn .. king.
inline constexpr int8_t victim_key[6] = {1, 3, 3, 7, 15, 18};
inline constexpr int8_t quiet_class_value[6] = {2, 6, 6, 10, 16, 16};
inline constexpr int8_t quiet_target_weight[6] = {2, 6, 6, 14, 10, 16};

// [attacker][victim]: 128 dearer victim, 64 equal (knight = bishop), 0
// cheaper; a king's captures are all keyed as dearer.
inline constexpr uint8_t capture_key_base[6][6] = {
    {64, 128, 128, 128, 128, 128}, {0, 64, 64, 128, 128, 128}, {0, 64, 64, 128, 128, 128},
    {0, 0, 0, 64, 128, 128},       {0, 0, 0, 0, 64, 128},      {128, 128, 128, 128, 128, 128},
};

// Class of the enemy piece on a target square: pawn, knight, bishop, rook,
// else queen (generators never aim at the king).
inline uint32_t victim_class_at(const position* pos, uint32_t o, bitboard tb) {
  if (pos->brdP[o] & tb) return PAWN;
  if (pos->brdS[o] & tb) return KNIGHT;
  if (pos->brdG[o] & tb) return BISHOP;
  if (pos->brdW[o] & tb) return ROOK;
  return QUEEN;
}

// Descending by the whole unsigned move word (key, flags, side, to, from,
// kind); the score half is ignored. Stable: equal entries keep their
// generation order.
void list_sort_by_word(uint64_t* list, int n);
// Descending by key byte, then by score half; stable like the above.
void list_sort_by_key(uint64_t* list, int n);
// One pass of list_sort_by_key from the end down to entry 1: the best entry
// ends at 0. Returns 1 when anything was exchanged.
int list_bubble_pass(uint64_t* list, int n);
