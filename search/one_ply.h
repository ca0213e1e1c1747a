// The cheapest search that still compares every root move: each one made
// and its reply searched by the quiescence search. A nearly empty clock may
// not afford the first iteration; this line is then the move in hand.
#pragma once

#include <cstdint>

#include "board/position.h"

// Searches the legal moves of the game position (at ply 1) one ply deep.
// The best becomes the saved root line of depth 1, logged as an accepted
// line, and the move the root's table entry names, so that the first
// iteration searches it first: stopped early, that iteration still keeps
// the best move known. Returns the best score from the side to move's view.
int32_t search_one_ply(position* pos);
