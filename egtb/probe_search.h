// The tablebase probe of the searches: an exact result on the tablebase
// mate scale when the window asks for it (or search_top does), else a short
// verification search for a positional score plus a bonus that grows as
// the mate comes nearer; draws are pulled towards 0.
#pragma once

#include <cstdint>

#include "board/position.h"

extern int egtb_force_exact;  // search_top sets it around its probe

// flag: 0 from search_mid, 1 from search_top. Returns 1 when *out holds a
// score the caller may use; with 0 *out may still have been written.
int egtb_probe_search(int* out, int flag, int alpha, int beta, position* pos);
// phase 0: find the table and the en-passant square; phase 1: probe it and
// give the result in moves (n > 0 the side to move mates in n, -n it is
// mated, 0 a draw). Non-zero on success.
int egtb_probe_board(int* out, int phase, position* pos);
// The bonus of a won or lost table result m moves from the mate.
double egtb_distance_bonus(int m);
// Exact score of a table result of n moves at ply p.
int egtb_exact_score(int n, uint32_t ply);
