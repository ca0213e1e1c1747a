/*
 * Builds a position one square at a time on separate class and colour boards, keeping each square
 * to one man. A class above KING or a square outside 0..63 changes nothing.
 */
#include "engine/edit_board.h"

#include <cstring>

edit_board_record edit_board;

namespace {
bitboard* edit_piece_board(edit_board_record* e, uint32_t cls) {
  bitboard* const boards[6] = {e->brdP, e->brdS, e->brdG, e->brdW, e->brdH, e->brdK};
  return cls <= KING ? boards[cls] : nullptr;
}
}  // namespace

void edit_clear_board(edit_board_record* e) {
  // The colour outlives the wipe, so clearing the board does not switch whose men are placed next.
  const uint32_t colour = e->colour;
  std::memset(e, 0, sizeof *e);
  e->colour = colour;
}

void edit_clear_square(edit_board_record* e, int sq) {
  if (sq < 0 || sq > 63) return;
  const bitboard keep = ~(bitboard{1} << sq);
  for (uint32_t cls = PAWN; cls <= KING; ++cls) {
    bitboard* b = edit_piece_board(e, cls);
    b[WHT] &= keep;
    b[BLK] &= keep;
  }
}

void edit_put_piece(edit_board_record* e, uint32_t cls, int sq) {
  bitboard* b = edit_piece_board(e, cls);
  if (!b || sq < 0 || sq > 63) return;
  // Two pieces on one square would make a board no move can be made on.
  edit_clear_square(e, sq);
  b[e->colour & 1] |= bitboard{1} << sq;
}
