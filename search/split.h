// Split points of the upper plies: a record per ply of the node's window,
// position, parameters and all its moves with their states and results.
// Only the owner's side exists (one search process), so the moves come out
// in the picker's order and the results never move the window.
#pragma once

#include <cstdint>

#include "board/move.h"
#include "board/position.h"

constexpr int SPLIT_MOVES = 256;

enum : int32_t {
  SM_WAITING = 0,
  SM_ELDEST = 1,  // the first real move, searched first by the owner
  SM_OWNER = 2,
  SM_OTHER = 3,
  SM_DONE = 4,
};

struct split_move {
  uint32_t move;
  int32_t state;
  int32_t alpha, beta;
  int32_t score;       // NO_SCORE: none yet
  int32_t result[2];   // [0] 0 when the result counts; [1] the storer's beta-lowered flag
  uint32_t stage;      // the picker's last stage for the move
};

struct split_caller_var {
  void* where;
  int32_t value;
};

struct split_point {
  split_move entries[SPLIT_MOVES];
  int32_t count;
  int32_t finished;
  int32_t m_alfa, m_beta;
  int32_t highest_taken;
  int32_t busy;
  int32_t window_changed;
  int32_t active;
  int32_t generation;  // record 0: the running counter
  int32_t abort;
  int32_t abort_ply;
  int32_t owner_searched, others_searched;
  // record 0 only
  uint32_t ssplit;
  uint32_t adist_moves, dist_moves, lcl_moves;
  position image;  // head and ply records 0..ply of the node's position
  // iteration parameters at opening
  uint32_t iteration_depth, mtply, ssplit_at_open, gtm;
  split_caller_var budget, ext, path_flags, ext_flags, node_type;
  // record 0 only: the repetition table as each iteration starts, for a
  // helper to replay the path above its split point onto
  rep3_table rep3_image;
};

// The block of PLY_RECORDS records (index = ply), allocated once at
// start-up; null before.
extern split_point* split_table;
extern int32_t last_split_ply;
extern int32_t split_own_ply;

// Start-up: the zero-filled block (generation counter 143), allocated on the
// first call and reset like split_init on later ones; -1 when it cannot be
// allocated. The search itself never allocates.
int split_alloc();
// The start-up state again, for programs that search one position after
// another: every record's bookkeeping cleared, generation counter 143. The
// position and repetition images are left, as every opening and every
// iteration writes what a helper would read of them.
void split_init();

// The node's caller variables, by address, so the record keeps their values.
struct split_node_vars {
  int32_t* budget;
  int32_t* ext;
  uint32_t* path_flags;
  uint32_t* ext_flags;
  uint32_t* node_type;
};

void split_open(uint32_t ply, move_list_block* lb, uint32_t probe, int32_t alpha, int32_t beta,
                const split_node_vars& vars, position* pos);
move_word split_next_move(uint32_t ply, move_list_block* lb, uint32_t probe, int32_t alpha, int32_t beta,
                          position* pos);
void split_mark_first_done(uint32_t ply, move_word m);
int32_t split_store_result(uint32_t ply, move_word m, move_word* best, int32_t score, int32_t alpha, int32_t beta,
                           int32_t generation, int32_t result_word, int32_t beta_lowered, const char* label);
void split_abandon_deeper(uint32_t ply);
// 0, or for an abandoned split point 2 (end the node with beta) or 3 (it
// was abandoned by a cut at this very ply: keep a helper's better move).
// The owner alone never meets one.
int split_check(uint32_t ply);
void split_check_helper();
// On entry to search_top and search_mid with -par: true when the node ends
// at once with *result (beta for an abandoned split point, NO_SCORE when a
// helper's abort is set).
bool split_ends_on_entry(uint32_t ply, int32_t beta, int32_t* result);
int split_find_better(uint32_t ply, move_word* best, int32_t alpha, int32_t alpha2, int32_t generation);
void split_copy_position(position* dest, const position* pos, uint32_t ply);
void split_reset();
void split_set_ssplit();
