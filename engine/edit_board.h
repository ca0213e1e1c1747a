// The board that edit mode puts together before it becomes the game
// position.
#pragma once

#include <cstdint>

#include "board/position.h"

struct edit_board_record {
  bitboard brdH[2], brdW[2], brdG[2], brdS[2], brdP[2], brdK[2];
  uint32_t colour;  // colour of the pieces being placed
};

extern edit_board_record edit_board;

void edit_clear_board(edit_board_record* e);
// Empties the square on all twelve boards.
void edit_clear_square(edit_board_record* e, int sq);
// Puts a piece of the edit colour on the square, replacing what stood there.
void edit_put_piece(edit_board_record* e, uint32_t cls, int sq);
