// From-scratch derivations of the position's redundant fields: the set-up
// routines build a position with them, the invariant check compares the
// incrementally kept values against them.
#pragma once

#include "board/position.h"

// brdBC, brd and the three rotated boards from the piece boards.
void derive_occupancy(position* pos);
// material, the four material sums and the four piece counts.
void derive_material(position* pos);

// The first maintained field that differs from its from-scratch value, or
// nullptr when the position is consistent. A debug aid for tests and perft.
const char* check_position_invariants(const position* pos);
