// The game record: the game position stands at ply 1 of the_position, one
// undo record per move played, and the legal moves of the game position
// (and of the position before the last move) kept aside as root lists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/move.h"
#include "board/position.h"
#include "engine/game_repetition.h"

// What a take-back needs to rebuild the position before a game move.
struct undo_record {
  uint64_t hk1;
  uint32_t hk2, phk;
  int32_t material;
  uint32_t crntply, stm, pflg;
  uint32_t rootstm, ksq_w, ksq_b;
  uint16_t fifty_count;
  bitboard brdK[2], brdH[2], brdW[2], brdG[2], brdS[2], brdP[2], brdBC[2];
  bitboard brd, brd45r, brd45l, brd90l;
  int32_t all_b_pcs, all_w_pcs, all_b_pawns, all_w_pawns;
  int32_t w_all_nb, b_all_nb, w_all_rq, b_all_rq;
  move_word prev_move;               // ply_state[0].move before the move
  move_list_block prev_root_lists;   // prev_root_lists before the move
  game_key rep_key;                  // the position before the move, as a claim counts it
  undo_record* next;
};

extern undo_record* undo_list;  // oldest first
extern move_list_block root_lists;
extern move_list_block prev_root_lists;
extern int32_t game_plies;
// Rises whenever the game position is listed anew: a move played or taken
// back, a new game, a set-up. Equal readings mean the same game position,
// not merely the same placement: a set-up of the same FEN is a new game.
extern uint64_t game_position_serial;
extern uint32_t saved_phase;

// Game-control state that the history updates; the command interpreter and
// the engine's turn read and set them too.
extern int book_at_start;      // from "new" until Black's first move
extern int moves_out_of_book;  // 0 in book; counts the engine's moves after it
extern int ponder_takeback;    // the next take-back is of a predicted move

// Plays a game move from the game position. rebuild: phase logs and the
// phase-table rebuild; reset_phase: forget the phase before the engine's
// last move. Returns 1.
int playmove(move_word m, int rebuild, int reset_phase);
// Takes the last game move back: 1, or 0 when no move was played.
int backmove();
// The initial position as a new game. Returns 1.
int new_game();

void save_undo_record(undo_record* r);
void restore_undo_record(const undo_record* r);
void free_undo_list();
// A zero-filled block; ends the program when there is no memory.
void* calloc_or_die(size_t count, size_t size);

// Lists the legal moves of the game position (ply 1) and copies them to
// root_lists.
void list_game_moves();
// Rebuilds the phase tables for the game position; the pawn hash is emptied
// when they or the side to move at the root differ from those its entries
// were computed with, since neither is part of the pawn key.
void refresh_phase_tables();
