// The kit's input for a position: one square list per colour and the ten
// piece counts, and the call-back through which the kit reads the lists.
#pragma once

#include <array>
#include <cstdint>

#include "board/position.h"

// Entry: (kit square << 16) | (0x10000 - piece code); codes 1 pawn .. 6 king.
// Entry 0 is the king, then pawns, knights, bishops, rooks, queens (each
// class from the highest engine square down), then -1. A handed-out entry
// becomes 0.
constexpr int TB_LIST_SIZE = 8;  // king, six further men, terminator
enum : int { TB_PAWN = 1, TB_KNIGHT = 2, TB_BISHOP = 3, TB_ROOK = 4, TB_QUEEN = 5, TB_KING = 6 };

constexpr int32_t tb_list_entry(int kit_square, int code) { return (kit_square << 16) | (0x10000 - code); }

// Kit squares number a1 = 0 .. h8 = 63; the engine's a8 = 0 .. h1 = 63.
inline constexpr std::array<uint8_t, 64> egtb_kit_square = [] {
  std::array<uint8_t, 64> t{};
  for (int q = 0; q < 64; ++q) t[q] = uint8_t(q ^ 56);
  return t;
}();

// White's pawns, knights, bishops, rooks, queens, then Black's.
using tb_counters = int[10];

void egtb_build_lists(int32_t** white, int32_t** black, tb_counters counters, const position* pos);
void egtb_build_pawn_lists(int32_t** white, int32_t** black, tb_counters counters, bitboard wking,
                           bitboard bking, bitboard wpawns, bitboard bpawns);

// Kit square of the first unused entry after the king with that piece code,
// which it clears; 0 when there is none.
int egtb_find_piece(int32_t* list, int code);
// Kit square of entry 0, which it clears.
int egtb_find_king(int32_t* list);

int int_abs(int v);
