// Setting up positions that do not arise from play: built-in test
// positions, FEN text and (later) the edit-mode board.
#pragma once

#include <cstdint>

#include "board/position.h"

// A built-in position. Board letters are the engine's own: K king, H queen,
// W rook, G bishop, S knight, P pawn; upper case White, lower case Black;
// anything else is an empty square.
struct test_position {
  char board[64];       // square 0 = a8 first, row by row
  int32_t side;         // WHT or BLK
  uint32_t prev_move;   // the move that led to the position, 0 = none
  uint32_t check;       // incheck word of ply 0
  uint32_t pflg;        // 0 = derive the castling flags
};

constexpr int TEST_POSITION_SLOTS = 66;
constexpr int FEN_SLOT = 26;
constexpr int START_SLOT = 27;
extern test_position test_positions[TEST_POSITION_SLOTS];
extern int test_positions_ready;

// Fills the built-in slots (the others stay empty).
void init_test_positions();

// Adds castling flags to pflg from the placement: lost rights where king or
// rook are off their squares, and a guessed "has castled" for a king that
// stands where castling would have put it.
void derive_castling_flags();

// Builds the live position from a record (zero-fills it first).
void load_board_string(const test_position* rec);

// Parses FEN text into a slot. Returns 0, or -1 with the slot untouched and
// *reason (when given) naming what was wrong.
int parse_fen(const char* text, int slot, const char** reason = nullptr);
