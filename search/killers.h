// Move-ordering memories filled at cut-offs: three killer moves per ply and
// history counters per side, tree half and square pair.
#pragma once

#include <cstdint>

#include "board/position.h"

constexpr int KILLER_SLOTS = 3;
extern uint32_t kt[PLY_RECORDS][KILLER_SLOTS];  // whole move words; 0 = empty
extern uint8_t kt_slot[PLY_RECORDS];            // slot the next store overwrites

// [side that moves][0: plies up to iteration_depth / 2, 1: deeper][from + 64 * to]
extern uint32_t history[2][2][4096];

constexpr uint32_t history_index(uint32_t move) { return (move >> 6) & 0xfff; }
// The half a node at this ply reads and mainly feeds.
uint32_t history_half(uint32_t ply);

// Quiet refutations only: a move already kept, a capture or promotion, the
// null move or a move at a ply in check is skipped.
void store_killer(uint32_t move, uint32_t ply, const position* pos);
// Bonus for a quiet move that cut or raised alpha at pos's ply, growing with
// the cube of the depth left; shift 1 (a cut found by a re-search at the
// upper plies) halves it.
void update_history(uint32_t move, uint32_t shift, const position* pos);
// After every iteration: the game's side to move loses 3/4, the other 1/2.
void age_history();

void clear_kt();
void clear_history();
void clear_kt_deep();    // plies 2..47; plies 0 and 1 keep theirs
void shift_kt();         // the killers of ply p move to ply p - 2 (p = 3..47)
void clear_kt_slots();
