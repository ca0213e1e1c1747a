// Text forms of moves and positions.
#pragma once

#include <cstdint>

extern const char* const square_names[64];

// The protocol's coordinate text of a move ("e2e4", "e7e8q", "0000"),
// written over out (at least 8 bytes); returns out.
char* move2coord(uint32_t move, char* out);
