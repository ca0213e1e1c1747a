// Bit helpers on boards and the rotations of the occupancy board.
#pragma once

#include <bit>
#include <cstdint>

#include "board/position.h"

inline int popcount(bitboard b) { return std::popcount(b); }

// Both require a non-empty board; callers test for empty first.
inline int pop_msb(bitboard* b) {
  int sq = 63 - std::countl_zero(*b);
  *b ^= bitboard{1} << sq;
  return sq;
}
inline int pop_lsb(bitboard* b) {
  int sq = std::countr_zero(*b);
  *b &= *b - 1;
  return sq;
}
inline int msb(bitboard b) { return 63 - std::countl_zero(b); }
inline int lsb(bitboard b) { return std::countr_zero(b); }

bitboard rotate_to_90l(bitboard b);
bitboard rotate_to_45r(bitboard b);
bitboard rotate_to_45l(bitboard b);
