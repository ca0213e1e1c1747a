// One iteration of the iterative deepening, as the engine's turn and the
// analysis tool both run it: the per-depth settings, the search of the
// root, the aging of the tables and the acceptance of the line.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "search/frame.h"

// Deepening runs from depth 4 to 29.
constexpr uint32_t FIRST_ITERATION_DEPTH = 4;
constexpr uint32_t LAST_ITERATION_DEPTH = 29;

// The root line of the last accepted iteration: the move source when a
// later iteration finishes no root move.
extern uint32_t saved_pv_table[PV_SIZE][PV_SIZE];
// The score of that line's first move, from the root side's view, taken
// with the line: NO_SCORE when the line has none (a book move, no line).
extern int32_t saved_pv_score;

// What survives from one iteration of a search to the next.
struct search_progress {
  int32_t last_score;  // search_top's value in the previous iteration; 0 before the first
  uint32_t node_sum;   // nodes of all iterations so far
};

struct iteration_result {
  int32_t score;         // search_top's value, NO_SCORE when stopped
  uint32_t nodes;        // this iteration's nodes
  int accepted;          // its root line became the saved line
  int mate_line;         // a mate score from depth 16 on: the search ends
  uint32_t iter_ms;      // duration + 1
};

// MTPLY, SSPLIT and GTM of an iteration depth.
uint32_t upper_plies_for_depth(uint32_t depth);

// Before the first iteration of a search.
void search_progress_start(search_progress* sp);

// No line saved yet, and no score.
void clear_saved_line();

// The root line in pv_table becomes the saved line of that depth (logged),
// with its score.
void accept_root_line(uint32_t depth, int32_t score);

// Runs the iteration of depth j on the game position.
void run_iteration(uint32_t j, search_progress* sp, iteration_result* out, position* pos);
