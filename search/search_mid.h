// The main search below the upper plies: principal-variation alpha-beta
// with zero-width scouts, fractional depth, the transposition table, the
// null move, futility pruning, late-move reductions and extensions.
#pragma once

#include <cstdint>

#include "board/position.h"

// Children at this ply or deeper are searched by Quiescence, so that every
// line stays inside the ply records.
constexpr uint32_t QUIESCENCE_ONLY_PLY = 45;

// Fail-hard score from the side to move's view, or NO_SCORE when stopped.
int32_t search_mid(int32_t alpha, int32_t beta, int32_t budget, uint32_t path_flags, uint32_t node_type,
                   position* pos);
