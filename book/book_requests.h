// The book during play: it follows the game on its own position, keeps a
// stack of the game's positions for take-backs and the list of moves
// played, and offers stored moves that are legal in the game position.
#pragma once

#include <cstdint>

#include "book/book_files.h"
#include "book/book_position.h"

enum : int {
  OPN_MAKE_MOVE = 1,       // argument: the move's coordinate text
  OPN_NEXT_MOVE = 2,       // argument: a buffer of BOOK_MOVE_TEXT bytes for the move
  OPN_RESET_GAME = 3,      // no argument
  OPN_BACK_MOVE = 4,       // no argument
  OPN_SET_POSITION = 5,    // argument: the engine's position
  OPN_RECEIVE_RESULT = 7,  // argument: int*, 1 White won, -1 Black won, 0 otherwise
};

// book_state values
enum : int {
  BOOK_NO_GAME = 1,
  BOOK_OUT = 2,
  BOOK_MOVE_GIVEN = 3,
  BOOK_NEW_GAME = 4,
  BOOK_ALL_OFFERED = 5,
  BOOK_NO_MOVE = 6,
  BOOK_MOVE_MADE = 7,
  BOOK_MOVE_TAKEN_BACK = 8,
  BOOK_POSITION_SET = 9,
  BOOK_DAMAGED = 10,
};

constexpr int BOOK_MOVE_TEXT = 8;
// A position's moves never need this many continuation records; a chain
// longer than this is damage (a link loop) and ends the book for the game.
constexpr int BOOK_MAX_LINK_HOPS = 256;

struct book_candidate {
  char text[BOOK_MOVE_TEXT];
  book_candidate* next;
  int32_t white_wins, black_wins, draws;
  int32_t white_wins2, black_wins2, games2;
  double weight;
};

struct book_pos_node {
  book_pos pos;
  book_pos_node* below;
};

extern int book_state;
extern book_pos book_position;
extern book_pos_node* book_stack;
extern book_candidate* book_game_head;
extern book_candidate* book_game_tail;
extern book_candidate* book_candidates;
extern int book_tries;
extern int book_weight_sum;
extern int book_plies;
extern int book_result;

struct position;

// 0, or -1 when refused or failed; OPN_NEXT_MOVE writes the move text (empty
// when none was picked).
int opening_request(int type, void* arg);

int load_available_moves(book_candidate** list, const book_pos* p, int32_t n);
int put_pos_on_stack(const book_pos* p);
int get_pos_from_stack(book_pos* p);
int drop_pos_from_stack();
int pos2pos(book_pos* bp, const position* pos);
void free_book_candidates(book_candidate** list);
// Where game results would be recorded; records nothing.
int store_result_hook(idx_stream* idx, dat_stream* dat, idx_header* header, int plies);
