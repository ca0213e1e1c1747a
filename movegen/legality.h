// Legality of moves: generated moves (pins, en passant), stored moves from
// the transposition table and the killers, and answers to a check.
#pragma once

#include "board/move.h"
#include "board/position.h"

// Can a stored move be played here at all. The record is passed twice; its
// occupancy is read from the second.
int is_pseudo_legal(move_word m, position* pos, const position* occ);
// A pseudo-legal stored move, side not in check; the ply's check state must
// be current.
int is_legal_stored(move_word m, position* pos);
// A stored move as an answer to the check of the ply.
int is_legal_evasion(move_word m, position* pos);
// A move from this node's generators.
int is_legal_generated(move_word m, position* pos);
// Is the square attacked by the side not to move, with the present occupancy.
int attacked_by_opponent(int q, const position* pos);

// More than any position has legal moves (218 is the known maximum).
constexpr int LEGAL_MOVES_MAX = 256;
// The legal moves of the position at the current ply, generated into the
// ply's own lists (its attack maps and check state made anew) and taken in
// list order: captures and promotions, then quiet moves; evasions in check.
// Returns the count; at most cap words are written to out.
int legal_moves(position* pos, move_word* out, int cap);
