// A whole look-up of a position in the tables, the way the search does it:
// square lists, find table, colour exchange, index, probe, and the kit's
// answer turned into moves.
#pragma once

#include "board/position.h"

enum : int { TB_ANSWERED = 1, TB_NOT_ANSWERED = 0, TB_NO_TABLE = -1 };

// TB_ANSWERED with *moves: n > 0 the side to move mates in n, -n it is
// mated in n, 0 a draw. TB_NOT_ANSWERED when the table has no value for the
// position; TB_NO_TABLE when no usable table holds the material.
// ep_square is a kit square or TB_NO_EP.
int egtb_probe_moves(const position* pos, int ep_square, int* moves);

// The kit square a pawn of the side to move can legally capture onto en
// passant after the last move, else TB_NO_EP.
int egtb_ep_square(const position* pos);
