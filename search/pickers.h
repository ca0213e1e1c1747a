// The staged move pickers of the three searches, and the root-time list
// that puts first the root moves which took the most effort last iteration.
//
// A picker hands out one move per call, generating each group only when the
// one before is used up, and records in last_stage where the move came from
// (the main search prunes by it).
#pragma once

#include <cstdint>

#include "board/move.h"
#include "board/position.h"

// Stage words: the next stage to run, or the stage a returned move came from.
enum : uint32_t {
  PICK_DONE = 0x100000,         // last stage: no move was returned
  PICK_NULL = 0x200000,         // null-move decision; the null move
  PICK_HASH = 0x400000,         // the hash move
  PICK_KILLERS = 0x800000,      // a killer
  PICK_CAPTURES = 0x1000000,    // next stage: generate and hand out captures
  PICK_QUIET = 0x2000000,       // quiet moves
  PICK_QCAPTURES = 0x4000000,   // last stage: a CP1 move or a quiescence move
  PICK_DEFERRED = 0x8000000,    // CP2
  PICK_EVASIONS = 0x20000000,   // evasions
  PICK_DONE_NEXT = 0x40000000,  // next stage: nothing left
};

constexpr int32_t STATIC_EVAL_NONE = 64000;

// Main search. tk: the node's record for the opponent's king (the quiet
// generator fills it on first use). Returns 0 when nothing is left.
move_word next_move_mid(move_list_block* lb, uint32_t probe, trgtk_record* tk, position* pos);
// search_top and its split points; also 0 at once when ctl_stopnow is set.
move_word next_move_top(move_list_block* lb, uint32_t probe, position* pos);
// Quiescence: evasions in check, otherwise filtered captures (and safe
// checks when the picker's qs_checks is set).
move_word next_move_quiescence(move_list_block* lb, trgtk_record* tk, int in_check, position* pos);

// Removes the first entry equal to m (low 19 bits) from the cursor on.
void remove_from_quiet_list(move_list_block* lb, move_word m);
void remove_from_deferred_list(move_list_block* lb, move_word m);

// Root-time list: one block per iteration, selected by parity.
constexpr int ROOT_TIME_MOVES = 128;
struct root_time_block {
  uint32_t move[ROOT_TIME_MOVES];
  uint64_t cycles[ROOT_TIME_MOVES];  // processor cycles spent in the move's subtree
  int32_t remaining;                 // entries not yet taken
  int32_t taken;                     // handed out from it this iteration
  int32_t n;                         // entries written
};
extern root_time_block root_time_list[2];
extern uint32_t root_time_parity;  // block of the running iteration
extern int use_remembered_moves;   // -nts clears it
extern uint32_t remembered_limit;

// The previous iteration's move with the most cycles left, its entry
// consumed; 0 when no entry has cycles left (remaining then drops to 0).
move_word root_time_take_max();
// Appends to the running iteration's block unless the move is a capture or
// promotion from CP1, or the block is full.
void root_time_add(move_word m, uint64_t cycles, const move_list_block* lb);
