/*
 * Moves the game forward and back one move at a time on the single global position. Playing
 * appends a heap record to a list, makes the move and lists the legal replies; taking back unlinks
 * the last record, removes the position being left from the repetition table, copies the record
 * back and lists again. A take-back also refreshes the phase tables, while playing does so only on
 * request. A new game drops the list and wipes the whole position before loading the start.
 */
#include "engine/game_history.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/repetition.h"
#include "book/book.h"
#include "engine/control.h"
#include "engine/logs.h"
#include "engine/setup.h"
#include "engine/startup.h"
#include "engine/text.h"
#include "eval/phase.h"
#include "movegen/movegen.h"
#include "movegen/quiet.h"
#include "search/killers.h"
#include "search/transposition.h"

undo_record* undo_list = nullptr;
move_list_block root_lists;
move_list_block prev_root_lists;
int32_t game_plies = 0;
uint64_t game_position_serial = 1;
uint32_t saved_phase = 0;

int book_at_start = 0;
int moves_out_of_book = 0;
int ponder_takeback = 0;

namespace {

constexpr uint32_t PHASE_BITS = F_opening | F_middle | F_ending;

// What the pawn-hash entries were computed with: the side to move at the
// root and the phase tables the pawn terms read.
struct pht_basis_state {
  // Zero until the first refresh stores a basis, so that first comparison fails and the pawn hash
  // is emptied whatever the tables hold.
  int valid;
  uint32_t rootstm;
  int8_t pawn_advance[2][64];
  int8_t blocked_pawns[9];
};
pht_basis_state pht_basis;

void take_pht_basis(pht_basis_state* b) {
  b->valid = 1;
  b->rootstm = the_position.rootstm;
  std::memcpy(b->pawn_advance, pawn_advance_tab, sizeof b->pawn_advance);
  std::memcpy(b->blocked_pawns, blocked_pawns_tab, sizeof b->blocked_pawns);
}

bool same_basis(const pht_basis_state& a, const pht_basis_state& b) {
  return a.valid && b.valid && a.rootstm == b.rootstm &&
         std::memcmp(a.pawn_advance, b.pawn_advance, sizeof a.pawn_advance) == 0 &&
         std::memcmp(a.blocked_pawns, b.blocked_pawns, sizeof a.blocked_pawns) == 0;
}

void log_phase_lines(uint32_t flags, const char* opening, const char* middle, const char* ending) {
  if (flags & F_opening) log_flow(opening, 0);
  if (flags & F_middle) log_flow(middle, 0);
  if (flags & F_ending) log_flow(ending, 0);
}

// Generation of the game position's moves into ply 1's block, unpruned.
void generate_game_moves(position* pos) {
  ply_state& ps = pos->ply[1];
  ps.btbat.ready = 0;
  compute_check_state(1, pos);
  build_attack_maps(pos);
  std::memset(&ps.lists, 0, sizeof ps.lists);
  // In check only evasions are generated. Illegal moves may remain in the lists, and
  // list_game_moves prunes them before copying.
  if (ps.incheck) {
    gen_evasions(1, pos);
  } else {
    gen_captures(1, 0, pos);
    gen_quiet_full(pos);
  }
}

}  // namespace

void refresh_phase_tables() {
  recompute_phase_tables();
  pht_basis_state now;
  take_pht_basis(&now);
  // Two refreshes one game move apart differ in the side to move, so the pawn hash is emptied. A
  // move played with rebuild 0 skips the comparison; after the next one the same side is at the
  // root again, and the entries survive if the tables match too.
  if (!same_basis(now, pht_basis)) clear_pht_on_move();
  pht_basis = now;
}

void list_game_moves() {
  position* pos = &the_position;
  ++game_position_serial;
  generate_game_moves(pos);
  prune_illegal_moves(&pos->ply[1].lists);
  root_lists = pos->ply[1].lists;
}

void* calloc_or_die(size_t count, size_t size) {
  void* p = std::calloc(count, size);
  if (p) return p;
  if (ctl_xboard) {
    std::printf("telluser <<*>> Error (%s): %s <<*>>\n", "Calloc failed!", "Terminating.");
    std::fflush(stdout);
  } else {
    log_error("\nCalloc failed! Terminating.\n", 1);
  }
  // A non-zero status lets a front end or script tell this from a normal end.
  quit_program(1);
}

void save_undo_record(undo_record* r) {
  const position* pos = &the_position;
  r->hk1 = pos->hk1;
  r->hk2 = pos->hk2;
  r->phk = pos->phk;
  r->material = pos->material;
  r->crntply = pos->crntply;
  r->stm = pos->stm;
  r->pflg = pos->pflg;
  r->rootstm = pos->rootstm;
  r->ksq_w = pos->ksq[WHT];
  r->ksq_b = pos->ksq[BLK];
  r->fifty_count = pos->fifty_count;
  for (int c = 0; c < 2; ++c) {
    r->brdK[c] = pos->brdK[c];
    r->brdH[c] = pos->brdH[c];
    r->brdW[c] = pos->brdW[c];
    r->brdG[c] = pos->brdG[c];
    r->brdS[c] = pos->brdS[c];
    r->brdP[c] = pos->brdP[c];
    r->brdBC[c] = pos->brdBC[c];
  }
  r->brd = pos->brd;
  r->brd45r = pos->brd45r;
  r->brd45l = pos->brd45l;
  r->brd90l = pos->brd90l;
  r->all_b_pcs = pos->all_b_pcs;
  r->all_w_pcs = pos->all_w_pcs;
  r->all_b_pawns = pos->all_b_pawns;
  r->all_w_pawns = pos->all_w_pawns;
  r->w_all_nb = pos->w_all_nb;
  r->b_all_nb = pos->b_all_nb;
  r->w_all_rq = pos->w_all_rq;
  r->b_all_rq = pos->b_all_rq;
  r->prev_move = pos->ply[0].move;
  r->prev_root_lists = prev_root_lists;
  r->rep_key = game_key_of(pos);
}

void restore_undo_record(const undo_record* r) {
  position* pos = &the_position;
  // Everything but the repetition table, which holds the rest of the game.
  std::memset(pos, 0, POSITION_HEAD_BYTES);
  // Every ply is blanked and only ply 0's move is put back below, so the caller has to run
  // list_game_moves before ply 1's lists or root_lists can be used.
  std::memset(&pos->ply, 0, sizeof pos->ply);
  pos->hk1 = r->hk1;
  pos->hk2 = r->hk2;
  pos->phk = r->phk;
  pos->material = r->material;
  pos->crntply = r->crntply;
  pos->stm = r->stm;
  pos->pflg = r->pflg;
  pos->rootstm = r->rootstm;
  pos->ksq[WHT] = r->ksq_w;
  pos->ksq[BLK] = r->ksq_b;
  pos->fifty_count = r->fifty_count;
  for (int c = 0; c < 2; ++c) {
    pos->brdK[c] = r->brdK[c];
    pos->brdH[c] = r->brdH[c];
    pos->brdW[c] = r->brdW[c];
    pos->brdG[c] = r->brdG[c];
    pos->brdS[c] = r->brdS[c];
    pos->brdP[c] = r->brdP[c];
    pos->brdBC[c] = r->brdBC[c];
  }
  pos->brd = r->brd;
  pos->brd45r = r->brd45r;
  pos->brd45l = r->brd45l;
  pos->brd90l = r->brd90l;
  pos->all_b_pcs = r->all_b_pcs;
  pos->all_w_pcs = r->all_w_pcs;
  pos->all_b_pawns = r->all_b_pawns;
  pos->all_w_pawns = r->all_w_pawns;
  pos->w_all_nb = r->w_all_nb;
  pos->b_all_nb = r->b_all_nb;
  pos->w_all_rq = r->w_all_rq;
  pos->b_all_rq = r->b_all_rq;
  pos->ply[0].move = r->prev_move;
  prev_root_lists = r->prev_root_lists;
}

void free_undo_list() {
  while (undo_list) {
    undo_record* next = undo_list->next;
    std::free(undo_list);
    undo_list = next;
  }
}

int playmove(move_word m, int rebuild, int reset_phase) {
  position* pos = &the_position;
  // With saved_phase at 0, a rebuilding move finds any set phase bit different and clears the
  // tables below. With reset_phase 0 it compares against the phase stored by an earlier rebuild-0
  // move, so a pair of moves within one phase skips that clearing.
  if (reset_phase) saved_phase = 0;

  undo_record* r = static_cast<undo_record*>(calloc_or_die(1, sizeof(undo_record)));
  if (!undo_list) {
    undo_list = r;
  } else {
    undo_record* tail = undo_list;
    while (tail->next) tail = tail->next;
    tail->next = r;
  }
  if (move_side(m) == BLK) book_at_start = 0;

  // Must run before prev_root_lists is overwritten on the next line, or a take-back would restore
  // lists one move too new.
  save_undo_record(r);
  prev_root_lists = root_lists;
  if (!rebuild) saved_phase = pos->pflg & PHASE_BITS;

  // The game position stays at ply 1, so the make starts there; the repetition fields it leaves at
  // ply 2 are moved down and crntply is reset afterwards.
  pos->crntply = 1;
  make_table[move_kind_of(m)](m, pos);

  pos->rootstm = pos->stm;
  // The insert made by this move belongs to the game position at ply 1.
  pos->ply[1].rep_bucket = pos->ply[2].rep_bucket;
  pos->ply[1].rep_slot = pos->ply[2].rep_slot;
  pos->ply[1].rep_before = pos->ply[2].rep_before;
  pos->ply[1].rep_after = pos->ply[2].rep_after;
  // The next playmove saves this as prev_move, and do_move compares it with the opponent's move to
  // recognise a ponder hit.
  pos->ply[0].move = m;
  pos->crntply = 1;

  list_game_moves();
  ++game_plies;
  clear_history();

  if (rebuild) {
    log_phase_lines(saved_phase, " == poprzednia faza : otwarcie\n", " == poprzednia faza : gra srodkowa\n",
                    " == poprzednia faza : koncowka\n");
    log_phase_lines(pos->pflg, " == nowa faza : otwarcie\n", " == nowa faza : gra srodkowa\n",
                    " == nowa faza : koncowka\n");
    log_flow("playmove() : przeliczam tablice zaleznie od fazy gry\n", 0);
    refresh_phase_tables();
    if ((pos->pflg & PHASE_BITS) != saved_phase) {
      clear_pht_on_move();
      clear_eht_on_move();
      clear_aged_ht_on_move();
      log_flow("playmove() : czyszczenie pht (pawn hash table) i eht (evaluate hash table)\n", 1);
    }
  }

  char text[MOVE_TEXT_MAX];
  opening_request(OPN_MAKE_MOVE, move2coord(m, text));
  return 1;
}

int backmove() {
  position* pos = &the_position;
  // With no record left nothing changes, so the second of CMD_REMOVE's two calls has no effect
  // when only one move was played.
  if (!undo_list) return 0;

  undo_record* r = undo_list;
  if (!r->next) {
    undo_list = nullptr;
  } else {
    // Stops at the last record but one: with records A, B, C it halts at B, takes C and ends the
    // list there.
    undo_record* before = undo_list;
    while (before->next->next) before = before->next;
    r = before->next;
    before->next = nullptr;
  }

  // Taking back a predicted move leaves the count alone, and the flag covers just that one
  // take-back. The count does not drop below 0, which means in book.
  if (!ponder_takeback && moves_out_of_book != 0) --moves_out_of_book;
  ponder_takeback = 0;

  // The game position was counted with its side to move; rep3_remove looks
  // in the bucket of the side that is not to move.
  pos->stm ^= 1;
  rep3_remove(pos);
  pos->stm ^= 1;

  // Has to follow rep3_remove, which works from the position being left, and precede
  // list_game_moves, which generates from the one restored.
  restore_undo_record(r);
  list_game_moves();
  --game_plies;

  log_flow("backmove() : przeliczam tablice zaleznie od fazy gry\n", 1);
  refresh_phase_tables();
  log_flow("backmove() : czyszczenie ht, eht, pht, history\n", 0);
  clear_ht_on_move();
  clear_kt();
  clear_aged_ht();
  clear_history();
  clear_pht_on_move();
  clear_eht_on_move();

  std::free(r);
  opening_request(OPN_BACK_MOVE, nullptr);
  return 1;
}

int new_game() {
  position* pos = &the_position;
  free_undo_list();
  // Unlike a take-back, this wipes the repetition table too, so it must come before rep3_insert
  // counts the start position.
  std::memset(pos, 0, sizeof *pos);
  load_test_position(START_SLOT);
  // The start position is the first occurrence of the game's line.
  rep3_insert(pos);
  book_at_start = 1;
  moves_out_of_book = 0;
  game_plies = 0;

  generate_game_moves(pos);

  refresh_phase_tables();
  clear_ht();
  clear_kt();
  clear_pht();
  clear_history();
  clear_eht();
  clear_aged_ht();
  opening_request(OPN_RESET_GAME, nullptr);
  return 1;
}
