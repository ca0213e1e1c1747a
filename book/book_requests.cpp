/*
 * Answers the engine's book requests as a small state machine: opening_request checks book_state
 * and passes the request to a handler, which leaves the new state behind. A game begins with a
 * reset or a set position; making and taking back moves then keep book_position, the top of the
 * stack and the game list in step. A request for a move looks the position up in the index, loads
 * its stored moves into book_candidates and draws one by weight; asking again draws from the same
 * list. That list belongs to one position, so the handlers that change the position free it.
 */
#include "book/book_requests.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/position.h"
#include "book/book_choice.h"
#include "engine/logs.h"
#include "engine/setup.h"

// With no game begun, a request to make or pick a move turns this into BOOK_OUT; among the
// requests, only a reset or a set position leads out of either state.
int book_state = BOOK_NO_GAME;
book_pos book_position;
// The top node holds the same position as book_position and the bottom one the position the game
// began from, so after n moves there are n + 1 nodes.
book_pos_node* book_stack = nullptr;
book_candidate* book_game_head = nullptr;
book_candidate* book_game_tail = nullptr;
// Null until a move is first asked for in a position; non-null tells request_next_move that it is
// being asked again.
book_candidate* book_candidates = nullptr;
int book_tries = 0;
// Summed again after a pick, so that the next pick is handed the total of the weights as they
// stand by then.
int book_weight_sum = 0;
int book_plies = 0;
// Results are 1, 0 and -1; a reset or a set position stores 2, which means that none has come in
// yet.
int book_result = 2;

namespace {

// Ends the book for the rest of the game. It returns -1 so that a handler can log, change state
// and fail in one return statement.
int out_of_book(const char* tag) {
  book_state = BOOK_OUT;
  log_error(tag, 1);
  return -1;
}

// The text of a move slot: 6 bytes that need not end in a NUL.
void copy_slot_text(char* out, const char* slot) {
  // out needs DAT_SLOT_SIZE + 1 bytes, since a full slot has no NUL of its own and one is added
  // here.
  const size_t n = strnlen(slot, DAT_SLOT_SIZE);
  std::memcpy(out, slot, n);
  out[n] = 0;
}

// Null text gives an empty string, and longer text is cut to BOOK_MOVE_TEXT - 1 = 7 characters;
// "e7e8Q" needs 5.
void copy_move_text(char* out, const char* text) {
  const size_t n = text ? strnlen(text, BOOK_MOVE_TEXT - 1) : 0;
  if (n) std::memcpy(out, text, n);
  out[n] = 0;
}

int count_candidates(const book_candidate* list) {
  int n = 0;
  for (; list; list = list->next) ++n;
  return n;
}

// The tail must be cleared along with the head: append_game_move writes through it, and a stale
// tail would point into freed memory.
void free_game_list() {
  free_book_candidates(&book_game_head);
  book_game_tail = nullptr;
}

// drop_pos_from_stack gives 0 only while nodes remain below the one it freed, so three nodes yield
// 0, 0, -1 and the loop stops with the stack empty.
void empty_stack() {
  while (drop_pos_from_stack() == 0) {
  }
}

// Appends a node with the move text to the game list; false when there is
// no memory.
bool append_game_move(const char* text) {
  book_candidate* node = static_cast<book_candidate*>(std::calloc(1, sizeof(book_candidate)));
  if (!node) return false;
  copy_move_text(node->text, text);
  if (book_game_tail) book_game_tail->next = node;
  else book_game_head = node;
  book_game_tail = node;
  return true;
}

// The move joins the game list first, so running out of memory there leaves position and stack
// untouched. The new position is pushed after the move is played, because the stack's top must be
// the current position.
int request_make_move(const char* text) {
  const bool fresh = book_state == BOOK_NEW_GAME;
  const bool first = book_game_head == nullptr;
  if (!append_game_move(text)) {
    if (fresh) return out_of_book(first ? "opening_request() 06 - OPN_MAKE_MOVE!\n" : "opening_request() 07 - OPN_MAKE_MOVE!\n");
    return out_of_book(first ? "opening_request() 03 - OPN_MAKE_MOVE!\n" : "opening_request() 04 - OPN_MAKE_MOVE!\n");
  }
  free_book_candidates(&book_candidates);
  make_move(&book_position, book_game_tail->text);  // a game move: legal
  if (put_pos_on_stack(&book_position) < 0)
    return out_of_book(fresh ? "opening_request() 08 - OPN_MAKE_MOVE!\n" : "opening_request() 05 - OPN_MAKE_MOVE!\n");
  book_state = BOOK_MOVE_MADE;
  ++book_plies;
  return 0;
}

int request_next_move(char* out) {
  out[0] = 0;
  if (book_candidates) {
    // Asked again: the move given before was not used.
    if (book_tries >= count_candidates(book_candidates)) {
      book_state = BOOK_ALL_OFFERED;
      log_error("warning : opening_request() 15 - OPN_NEXT_MOVE!\n", 1);
      return -1;
    }
    book_candidate* c = pick_weighted_move(book_candidates, book_weight_sum);
    book_weight_sum = book_weight_total(book_candidates);
    if (!c) {
      book_state = BOOK_ALL_OFFERED;
      log_error("warning : opening_request() 16 - OPN_NEXT_MOVE!\n", 1);
      return -1;
    }
    copy_move_text(out, c->text);
    ++book_tries;
    book_state = BOOK_MOVE_GIVEN;
    return 0;
  }

  // A run that could not have the book plays without it.
  if (!book_is_open()) {
    book_state = BOOK_NO_MOVE;
    return -1;
  }
  if (book_read_begin() < 0) return out_of_book("opening_request() 27 - OPN_NEXT_MOVE!\n");
  // There are three outcomes: a negative value is a read failure and puts the book out for the
  // game, BOOK_NOT_FOUND only means no move here, and anything else is a record number.
  const int n = find_position(&idx_file, &the_idx_header, book_position.key, book_position.flags);
  const int loaded =
      n < 0 || n == BOOK_NOT_FOUND ? 0 : load_available_moves(&book_candidates, &book_position, n);
  // Comes before the results are tested, so that every outcome of the lookup passes through it.
  book_read_end();
  if (n < 0) return out_of_book("opening_request() 11 - OPN_NEXT_MOVE!\n");
  if (n == BOOK_NOT_FOUND) {
    book_state = BOOK_NO_MOVE;
    return -1;
  }
  if (loaded < 0) return out_of_book("opening_request() 12 - OPN_NEXT_MOVE!\n");
  if (!book_candidates) {
    book_state = BOOK_NO_MOVE;
    log_error("warning : opening_request() 13 - OPN_NEXT_MOVE!\n", 1);
    return -1;
  }
  // The weights have to be computed before they are summed, and the sum is an input of the pick.
  compute_move_weights(book_candidates, int(book_position.flags & F_stm));
  book_weight_sum = book_weight_total(book_candidates);
  book_candidate* c = pick_weighted_move(book_candidates, book_weight_sum);
  book_weight_sum = book_weight_total(book_candidates);
  if (!c) {
    book_state = BOOK_NO_MOVE;
    log_error("warning : opening_request() 14 - OPN_NEXT_MOVE!\n", 1);
    return -1;
  }
  copy_move_text(out, c->text);
  book_tries = 1;
  book_state = BOOK_MOVE_GIVEN;
  return 0;
}

int request_reset_game() {
  book_state = BOOK_NEW_GAME;
  free_game_list();
  free_book_candidates(&book_candidates);
  empty_stack();
  book_init_pos(&book_position);
  book_plies = 0;
  if (put_pos_on_stack(&book_position) < 0) return out_of_book("opening_request() 18 - OPN_RESET_GAME!\n");
  book_result = 2;
  return 0;
}

// With no move made, the stack holds just the starting position; popping it leaves nothing to
// return to, and the book goes out.
int request_back_move() {
  if (book_state == BOOK_NO_GAME || book_state == BOOK_OUT) {
    log_error("opening_request() 21 - OPN_BACK_MOVE!\n", 1);
    return -1;
  }
  book_state = BOOK_MOVE_TAKEN_BACK;
  if (get_pos_from_stack(&book_position) < 0) return out_of_book("opening_request() 19 - OPN_BACK_MOVE!\n");
  free_book_candidates(&book_candidates);
  if (!book_game_head) return out_of_book("opening_request() 20 - OPN_BACK_MOVE!\n");
  if (book_game_head == book_game_tail) {
    std::free(book_game_head);
    book_game_head = book_game_tail = nullptr;
  } else {
    // The list is linked forwards only, so the new tail is found by walking from the head.
    book_candidate* before = book_game_head;
    while (before->next != book_game_tail) before = before->next;
    std::free(book_game_tail);
    before->next = nullptr;
    book_game_tail = before;
  }
  --book_plies;
  return 0;
}

int request_set_position(const position* pos) {
  book_state = BOOK_POSITION_SET;
  free_game_list();
  free_book_candidates(&book_candidates);
  empty_stack();
  book_init_pos(&book_position);
  if (pos2pos(&book_position, pos) < 0) return out_of_book("opening_request() 22 - OPN_SET_POSITION!\n");
  book_plies = 0;
  if (put_pos_on_stack(&book_position) < 0) return out_of_book("opening_request() 23 - OPN_SET_POSITION!\n");
  book_result = 2;
  return 0;
}

// The header on disk is rewritten only when the one in memory differs.
int header_on_disk_differs(FILE* f, bool* differs) {
  // Both headers are compared in encoded form, byte for byte. A file too short to hold a header
  // counts as different; -1 is kept for a null stream or a failed seek.
  unsigned char want[IDX_HEADER_SIZE], have[IDX_HEADER_SIZE];
  encode_idx_header(&the_idx_header, want);
  if (!f || std::fseek(f, 0, SEEK_SET) != 0) return -1;
  *differs = std::fread(have, 1, sizeof have, f) != sizeof have || std::memcmp(want, have, sizeof want) != 0;
  return 0;
}

// Outside a game the result is ignored and 0 returned; a null argument counts as 0.
int request_receive_result(const int* result) {
  if (book_state == BOOK_NO_GAME || book_state == BOOK_OUT) return 0;
  book_result = result ? *result : 0;
  if (store_result_hook(&idx_file, &dat_file, &the_idx_header, book_plies) < 0) {
    book_state = BOOK_DAMAGED;
    log_error("opening_request() 24 - OPN_RECEIVE_RESULT!\n", 1);
    return -1;
  }
  bool differs = false;
  if (!book_is_open()) {
    book_state = BOOK_NO_GAME;
    return 0;
  }
  if (header_on_disk_differs(idx_file.file, &differs) < 0) {
    log_error("opening_request() 25 Pliki opening book sa niespojne!\n", 1);
    return -1;
  }
  if (differs && !write_idx_header(idx_file.file, &the_idx_header)) {
    log_error("opening_request() 26 Pliki opening book sa niespojne!\n", 1);
    return -1;
  }
  book_state = BOOK_NO_GAME;
  return 0;
}

}  // namespace

// Leaves *list null, which load_available_moves demands of the list it is to fill.
void free_book_candidates(book_candidate** list) {
  while (*list) {
    book_candidate* next = (*list)->next;
    std::free(*list);
    *list = next;
  }
}

int store_result_hook(idx_stream*, dat_stream*, idx_header*, int) { return 0; }

int opening_request(int type, void* arg) {
  if (book_state == BOOK_DAMAGED) {
    log_error("opening_request() 01 - mozliwe uszkodzenie plikow otwarc!\n", 1);
    return -1;
  }
  switch (type) {
    case OPN_MAKE_MOVE:
      if (book_state == BOOK_NO_GAME || book_state == BOOK_OUT)
        return out_of_book("opening_request() 02 - OPN_MAKE_MOVE!\n");
      return request_make_move(static_cast<const char*>(arg));
    case OPN_NEXT_MOVE:
      if (!arg) return -1;
      // Emptied before the state checks, so a refusal below cannot leave an earlier move in the
      // buffer.
      static_cast<char*>(arg)[0] = 0;
      // This refusal lasts only while the position stands: making or taking back a move sets
      // another state, and the book can be asked again.
      if (book_state == BOOK_ALL_OFFERED || book_state == BOOK_NO_MOVE) {
        log_error("warning : opening_request() 17 - OPN_NEXT_MOVE!\n", 1);
        return -1;
      }
      if (book_state == BOOK_NO_GAME || book_state == BOOK_OUT)
        return out_of_book("opening_request() 10 - OPN_NEXT_MOVE!\n");
      return request_next_move(static_cast<char*>(arg));
    case OPN_RESET_GAME: return request_reset_game();
    case OPN_BACK_MOVE: return request_back_move();
    case OPN_SET_POSITION: return request_set_position(static_cast<const position*>(arg));
    case OPN_RECEIVE_RESULT: return request_receive_result(static_cast<const int*>(arg));
    default: return 0;
  }
}

// Builds the candidate list for record n, following continuation records. Any failure after the
// start frees the partial list and returns -1, so the caller gets the whole list or none of it; 0
// with an empty list means that no stored move was usable.
int load_available_moves(book_candidate** list, const book_pos* p, int32_t n) {
  if (*list) {
    log_error("load_available_moves() 01\n", 1);
    return -1;
  }
  dat_entry r;
  if (read_record_of(&dat_file, uint32_t(n), p->key, p->flags, &r) < 0) {
    log_error("load_available_moves() 02\n", 1);
    return -1;
  }
  book_candidate* tail = nullptr;
  int32_t at = n;
  int hops = 0;
  for (int s = 0; s < DAT_SLOTS; ++s) {
    const char* slot = r.moves[s];
    // Slots are filled from the front, so the first empty one ends the moves.
    if (slot[0] == 0) return 0;
    // Only the last slot can hold a link; its mark is '!' where a move text would begin.
    if (slot[0] == '!' && s == DAT_SLOTS - 1) {
      // Links lead to later records; a loop or an endless chain is damage.
      const int32_t next = dat_link(&r);
      // Record numbers must rise strictly: from record 10, a link to 10 or 7 is refused, while 11
      // is accepted.
      if (++hops > BOOK_MAX_LINK_HOPS || next <= at) {
        free_book_candidates(list);
        log_error("load_available_moves() 08 - damaged continuation link\n", 1);
        return -1;
      }
      at = next;
      if (read_record_of(&dat_file, uint32_t(next), p->key, p->flags, &r) < 0) {
        free_book_candidates(list);
        log_error("load_available_moves() 03\n", 1);
        return -1;
      }
      // The loop's ++s turns this into 0, so reading resumes at the first slot of the continuation
      // record.
      s = -1;
      continue;
    }
    book_candidate* c = static_cast<book_candidate*>(std::calloc(1, sizeof(book_candidate)));
    if (!c) {
      const bool empty = *list == nullptr;
      free_book_candidates(list);
      log_error(empty ? "load_available_moves() 04\n" : "load_available_moves() 05\n", 1);
      return -1;
    }
    copy_slot_text(c->text, slot);
    // A text that str2move turns into 0 is skipped without an error. The node is not linked yet,
    // so freeing it alone is enough.
    if (str2move(c->text) == 0) {
      std::free(c);
      continue;
    }
    // Linked before its counts are known, so that the failure exits below free it with the rest of
    // the list.
    if (tail) tail->next = c;
    else *list = c;
    tail = c;
    // A move's statistics are those of the position it leads to, so it is played on a copy and
    // that position looked up. A stored move whose target has no record fails the whole load.
    book_pos after = *p;
    make_move(&after, c->text);
    const int k = find_position(&idx_file, &the_idx_header, after.key, after.flags);
    if (k < 0) {
      free_book_candidates(list);
      log_error("load_available_moves() 06\n", 1);
      return -1;
    }
    dat_entry child;
    if (k == BOOK_NOT_FOUND || read_record_of(&dat_file, uint32_t(k), after.key, after.flags, &child) < 0) {
      free_book_candidates(list);
      log_error("load_available_moves() 07\n", 1);
      return -1;
    }
    c->white_wins = child.white_wins;
    c->black_wins = child.black_wins;
    c->draws = child.draws;
    c->white_wins2 = child.white_wins2;
    c->black_wins2 = child.black_wins2;
    c->games2 = child.games2;
  }
  return 0;
}

int put_pos_on_stack(const book_pos* p) {
  book_pos_node* node = static_cast<book_pos_node*>(std::calloc(1, sizeof(book_pos_node)));
  if (!node) {
    log_error(book_stack ? "put_pos_on_stack() 02\n" : "put_pos_on_stack() 01\n", 1);
    return -1;
  }
  node->pos = *p;
  node->below = book_stack;
  book_stack = node;
  return 0;
}

// The top is the current position itself, so it is thrown away and the one below copied out. That
// node stays on the stack as the new top.
int get_pos_from_stack(book_pos* p) {
  if (!book_stack) {
    log_error("get_pos_from_stack() 01\n", 1);
    return -1;
  }
  book_pos_node* top = book_stack;
  book_stack = top->below;
  std::free(top);
  if (!book_stack) {
    log_error("get_pos_from_stack() 02\n", 1);
    return -1;
  }
  *p = book_stack->pos;
  return 0;
}

// Returns -1 both for an empty stack and after freeing the last node.
int drop_pos_from_stack() {
  if (!book_stack) return -1;
  book_pos_node* top = book_stack;
  book_stack = top->below;
  std::free(top);
  return book_stack ? 0 : -1;
}

int pos2pos(book_pos* bp, const position* pos) {
  if (!pos) {
    log_error("pos2pos() 01\n", 1);
    return -1;
  }
  // Copied rather than computed, so lookups depend on hk1 following the same key scheme as the
  // index.
  bp->key = pos->hk1;
  for (uint32_t c = WHT; c <= BLK; ++c)
    for (uint32_t cls = PAWN; cls <= KING; ++cls) bp->boards[book_board_index(c, int(cls))] = piece_board(pos, cls)[c];
  constexpr uint32_t kept = W_00 | W_000 | B_00 | B_000 | F_Wa1 | F_Wh1 | F_Wa8 | F_Wh8 | F_Ke1 | F_Ke8;
  bp->flags |= pos->pflg & kept;
  if (pos->stm == BLK) bp->flags |= F_stm;
  return 0;
}
