// Preferred target squares of quiet moves by piece, colour and game phase.
// gen_quiet rewrites four bishop flags in place for the position at hand (and
// puts them back in the ending, which shares those tables); gen_quiet_full
// starts from the pristine copy saved at start-up.
#pragma once

#include <array>
#include <cstdint>

#include "board/position.h"

constexpr int QUIET_TARGET_TABLES = 26;

// Table numbers, in storage order.
enum : int {
  QT_PAWN_W_OPENING = 0,
  QT_PAWN_B_OPENING,
  QT_PAWN_W_MIDDLE_KING_EH,
  QT_PAWN_W_MIDDLE_KING_AD,
  QT_PAWN_B_MIDDLE_KING_EH,
  QT_PAWN_B_MIDDLE_KING_AD,
  QT_PAWN_W_ENDING,
  QT_PAWN_B_ENDING,
  QT_KNIGHT_W_OPENING,
  QT_KNIGHT_B_OPENING,
  QT_KNIGHT_W_LATER,
  QT_KNIGHT_B_LATER,
  QT_BISHOP_W_OPENING,
  QT_BISHOP_B_OPENING,
  QT_BISHOP_W_LATER,
  QT_BISHOP_B_LATER,
  QT_ROOK_W_OPENING,
  QT_ROOK_B_OPENING,
  QT_ROOK_W_MIDDLE,
  QT_ROOK_B_MIDDLE,
  QT_ROOK_W_ENDING,
  QT_ROOK_B_ENDING,
  QT_QUEEN_W_OPENING,
  QT_QUEEN_W_LATER,
  QT_QUEEN_B_LATER,
  QT_QUEEN_B_OPENING,
};

// One byte per square (1 = preferred), square 0 = a8; the tables lie one
// after the other in table-number order.
using quiet_target_table_set = std::array<std::array<uint8_t, 64>, QUIET_TARGET_TABLES>;
extern quiet_target_table_set quiet_target_squares;

void save_quiet_target_squares();
void restore_quiet_target_squares();
// The flag of square sq in table table_no as saved at start-up.
uint8_t pristine_quiet_target(int table_no, int sq);

// Phase index of the quiet generators: 0 opening, 1 middle game, 2 ending.
inline int quiet_phase(const position* pos) {
  if (pos->pflg & F_ending) return 2;
  if (pos->pflg & F_middle) return 1;
  return 0;
}

// The table a piece class 1..4 of colour c reads in the phase.
int quiet_piece_table(uint32_t cls, uint32_t c, int phase);
// The pawn table; in the middle game it follows the own king's wing.
int quiet_pawn_table(uint32_t c, int phase, int own_king_sq);
