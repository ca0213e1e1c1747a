// Quiescence search: stand pat or improve by captures (and, on its first
// ply, safe checks); every evasion when in check.
#pragma once

#include <cstdint>

#include "board/position.h"

// Deepest ply a quiescence node still tries moves from: the usual
// max_ply + budget / 128, never past the last ply a move may be made from.
int32_t quiescence_move_limit(int32_t budget);

// checks: 1 when called from the main searches (safe checks on this ply).
// Returns NO_SCORE only when a split abort arrives after a child.
int32_t Quiescence(int32_t alpha, int32_t beta, int32_t budget, uint32_t node_type, int checks, position* pos);
