// Extensions of a node's children beyond the one-ply step, and the squares
// touched by the pieces moved on the path.
#pragma once

#include <cstdint>

#include "board/position.h"

// Base of the quiet-threat extension; scale_search_margins sets it before
// every iteration.
extern int32_t quiet_threat_base;

// Truncation toward zero that forgives a rounding error of half a millionth.
int trunc_nudged(double x);

// Once per node, after the threat analysis: may change *path_flags, ORs
// into *ext_flags what it gave, adds the extension (1/128 ply) to *ext.
void compute_extensions(uint32_t* path_flags, int32_t budget, uint32_t* ext_flags, int32_t* ext, move_picker* pk,
                        position* pos);

// The moved-piece boards of the current ply from the parent's and the
// move that led here.
void update_moved_piece_squares(position* pos);
