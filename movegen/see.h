// Static exchange evaluation of a move on its to-square.
#pragma once

#include "board/move.h"
#include "board/position.h"

// Material balance in piece_value units from White's side, whoever moves
// (callers judging a Black move negate it). Reads the ply's bindbrd, so the
// check state of the node must be current. A pinned mover leaving its line
// gives -3600 for White, 3600 for Black.
int see(move_word m, position* pos);
