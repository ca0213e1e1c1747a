// Repetitions of the game position as the rules of chess and a front end
// count them: a position recurs only with the same placement, side to move,
// castling rights and en-passant captures. The search's rep3table keys the
// placement and the side alone, and its counts follow the search's clearing;
// a claim is decided here instead, from the game since the last set-up.
#pragma once

#include <cstdint>

#include "board/position.h"

struct game_key {
  uint64_t placement;  // hk1
  uint32_t state;      // side to move, castling rights, en-passant file + 1
};

// The key of the position at pos->crntply, whose last move stands at the
// ply below.
game_key game_key_of(const position* pos);
// Occurrences of the game position since the last set-up, itself included.
int game_position_occurrences();
// 1 when the game position stands for the third time or more.
int game_repetition_claimable();
