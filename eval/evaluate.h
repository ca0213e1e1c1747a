// The static evaluation of a position for the side to move.
#pragma once

#include "board/position.h"

// Margin of the lazy exits: grows to the largest change seen after the
// second exit; the search sets it back to LPS_START at each iteration.
constexpr int LPS_START = 125;
extern int lps;

// Score of the position for the side to move (a pawn is 200). The window
// serves only the two lazy exits, which return exactly alpha or beta.
int evaluate(int alpha, int beta, position* pos);

// Refreshes fifty_saved at remaining depths above 3; scales the score toward
// 0.575 of itself as the reversible-move count passes 30 near the leaves,
// unless flag is set.
int fifty_move_scale(int score, int flag, position* pos);
