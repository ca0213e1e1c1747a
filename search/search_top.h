// The root and upper-ply search: the principal-variation search of the
// plies down to MTPLY + 1, full width, with the clock polled before every
// further move, split points at the plies up to SSPLIT, and at the root the
// thinking output, the root-move effort and the time extensions.
#pragma once

#include <cstdint>

#include "board/position.h"

// The last two iterations' root scores, negated; neg_prevscore itself
// lives with the transposition table, which reads it.
extern int32_t neg_prevscore_older;

// Time-extension state of a search (game control resets it).
extern int time_ext_small_done;
extern int time_ext_big_count;  // per turn, at most 3
extern int time_ext_big_thinking;
extern int time_ext_big_pondering;

// Fail-hard score from the side to move's view, or NO_SCORE when stopped.
int32_t search_top(int32_t alpha, int32_t beta, int32_t budget, uint32_t path_flags, uint32_t node_type,
                   position* pos);

// After the first root move's score v: may lengthen the time for the move.
void root_time_check(int32_t v, position* pos);
