// Setting up positions that do not arise from play: built-in test
// positions, FEN text and the edit-mode board; the legality test of a
// set-up, and the lookup of a move text among the game position's moves.
#pragma once

#include <cstdint>

#include "board/move.h"
#include "board/position.h"

struct edit_board_record;

// A built-in position. Board letters are the engine's own: K king, H queen,
// W rook, G bishop, S knight, P pawn; upper case White, lower case Black;
// anything else is an empty square.
struct test_position {
  char board[64];       // square 0 = a8 first, row by row
  int32_t side;         // WHT or BLK
  uint32_t prev_move;   // the move that led to the position, 0 = none
  uint32_t check;       // incheck word of ply 0
  uint32_t pflg;        // 0 = derive the castling flags
};

constexpr int TEST_POSITION_SLOTS = 66;
constexpr int FEN_SLOT = 26;
constexpr int START_SLOT = 27;
extern test_position test_positions[TEST_POSITION_SLOTS];
extern int test_positions_ready;
// Set for a slot written from FEN text, whose flags are never derived.
extern uint8_t test_position_flags_given[TEST_POSITION_SLOTS];
// The halfmove clock of a slot written from FEN text (0 for the others).
extern uint16_t test_position_fifty[TEST_POSITION_SLOTS];

// Fills the built-in slots (the others stay empty).
void init_test_positions();

// Adds castling flags to pflg from the placement: lost rights where king or
// rook are off their squares, and a guessed "has castled" for a king that
// stands where castling would have put it or for a side with two pieces or
// fewer. The guess is the evaluation's view only: a king and rook still on
// their squares keep the right to castle.
void derive_castling_flags();

// Builds the live position from a record (zero-fills it first).
void load_board_string(const test_position* rec);

// Parses FEN text into a slot. Returns 0, or -1 with the slot untouched and
// *reason (when given) naming what was wrong.
int parse_fen(const char* text, int slot, const char** reason = nullptr);

// Makes a slot the game position: 1, or 0 when the slot's position is
// illegal (both root lists are then empty).
int load_test_position(int slot);

// Builds the live position from the edit board; the side to move stays.
void setup_edited_board(const edit_board_record* e);

// 1 when the live position could arise in a game: no overlapping pieces,
// one king each and not side by side, no pawn on the edge ranks, piece
// counts that promotions can explain, the side not to move not in check.
int setup_position_legal();

// Finishes an edited position as the game position: root lists, phase
// tables, cleared tables.
void initialize_edited_pos();

// Makes the FEN slot the game position as a set-up from the front end, with
// what follows any set-up: root lists, phase tables and cleared tables, as
// after edit mode, but with the FEN's en-passant chance and halfmove clock.
// 1, or 0 when the position is illegal (no move is then legal).
int set_up_fen_game();

// Removes the moves that leave the own king attacked from a block of
// generated lists of the current ply (nothing to do in check).
void prune_illegal_moves(move_list_block* lb);

// The legal move of the game position (of the position before the predicted
// move while pondering) whose coordinate text is the text; the promotion
// letter may be of either case. Bits 0-18 of the move, or 0.
move_word str2move(const char* text);
