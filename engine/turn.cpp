// The engine's turn.
#include "engine/turn.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/move.h"
#include "book/book_requests.h"
#include "engine/commands.h"
#include "engine/control.h"
#include "engine/game_history.h"
#include "engine/game_repetition.h"
#include "engine/input.h"
#include "engine/logs.h"
#include "engine/setup.h"
#include "engine/startup.h"
#include "engine/text.h"
#include "engine/time_alloc.h"
#include "engine/time_state.h"
#include "movegen/move_lists.h"
#include "search/frame.h"
#include "search/iteration.h"
#include "search/killers.h"
#include "search/one_ply.h"
#include "search/pickers.h"
#include "search/search_top.h"
#include "search/thinking.h"
#include "search/transposition.h"

namespace {

const char KIBITZ_DEFAULT[] = "tellall no kibitz info (opening book/mate)\n";

struct turn_state {
  uint32_t iterations;  // finished since the turn began
  uint32_t j;           // iteration depth
  uint32_t n;           // root moves of the position searched
  int resign;
  // The draw the opponent's move made claimable: the search runs, and its
  // move must beat the claim (RESULT_NONE: no claim waits).
  int claim;
  search_progress sp;
};

// "Clearly ahead": one pawn. A lead below it is within what the evaluation
// misjudges in an ending, and playing on for it risks a sure half point;
// with a pawn or more the game goes on.
constexpr int32_t CLAIM_MARGIN = 200;
// Scores beyond it are mates, as for the iteration's mate line.
constexpr int32_t MATE_BOUND = 31799;

void log_plain(const char* text) { log_flow(text, 1); }

int64_t now_cs() { return clock_ms() / 10; }

int root_count(const move_list_block& lb) {
  const int n = lb.cntCP1 + lb.cntCP2 + lb.cntNCP;
  return n < 0 ? 0 : n;
}

// The move of the game position's legal list that m names, or 0: a move
// from the tables is played only when it is legal here.
move_word legal_root_move(move_word m) {
  if (!m) return 0;
  const move_list_block& lb = root_lists;
  const struct {
    const uint64_t* list;
    int32_t count;
  } lists[3] = {{lb.CP1, lb.cntCP1}, {lb.CP2, lb.cntCP2}, {lb.NCP, lb.cntNCP}};
  for (const auto& l : lists) {
    const int n = l.count < 0 ? 0 : l.count > MAX_SIDE_MOVES ? MAX_SIDE_MOVES : l.count;
    for (int i = 0; i < n; ++i) {
      const move_word e = entry_move(l.list[i]);
      if (e && same_move(e, m)) return e & MOVE_IDENTITY_MASK;
    }
  }
  return 0;
}

move_word first_root_move() {
  const move_list_block& lb = root_lists;
  if (lb.cntCP1 > 0) return entry_move(lb.CP1[0]) & MOVE_IDENTITY_MASK;
  if (lb.cntCP2 > 0) return entry_move(lb.CP2[0]) & MOVE_IDENTITY_MASK;
  if (lb.cntNCP > 0) return entry_move(lb.NCP[0]) & MOVE_IDENTITY_MASK;
  return 0;
}

// Every way out of the turn leaves it idle, so the main loop reads input
// again; a command that ended the turn stays pending when keep is set.
void leave_turn(int keep_pending) {
  ctl_thinking = ctl_pondering = ctl_waiting = 0;
  ctl_stopnow = ctl_return_to_main = ctl_time_elapsed = 0;
  if (!keep_pending) pending_cmd.pending = 0;
}

void start_search(turn_state* ts) {
  clear_eht();
  clear_aged_ht();
  char text[64];
  std::snprintf(text, sizeof text, "Marker_%u\n", ts->iterations);
  log_flow(text, 1);
  log_stdout(text, 1);
  search_start_ms = clock_ms();
  neg_prevscore = 0;
  saved_pv_depth = 0;
  search_progress_start(&ts->sp);
  clear_saved_line();
  if (!ctl_xboard && !ctl_clocks_known) move_start_cs = now_cs();
  ts->resign = 0;
  ts->j = FIRST_ITERATION_DEPTH;
}

// 1: the book gave the move (in the saved line).
int book_move() {
  while (book_at_start || book_enabled) {
    moves_out_of_book = 1;
    char text[BOOK_MOVE_TEXT] = {0};
    if (opening_request(OPN_NEXT_MOVE, text) < 0) {
      log_plain("Kolejny ruch nie zostal znaleziony w ksiazce otwarc.\n");
      book_enabled = book_at_start = 0;
      return 0;
    }
    text[BOOK_MOVE_TEXT - 1] = '\0';
    const move_word m = str2move(text);
    saved_pv_table[1][1] = m;
    saved_pv_table[1][2] = 0;
    saved_pv_score = NO_SCORE;  // the book scores no move
    if (m) {
      log_plain("Ruch pochodzacy z ksiazki otwarc.\n");
      moves_out_of_book = 0;
      return 1;
    }
    log_plain("Niepoprawny ruch pochodzacy z ksiazki otwarc.\n");
  }
  return 0;
}

void new_search_prologue() {
  root_time_parity ^= 1;
  std::memset(&root_time_list[root_time_parity & 1], 0, sizeof root_time_list[0]);
  time_ext_small_done = 0;
  time_ext_big_pondering = 0;
  time_ext_big_thinking = 0;
  clear_pvstack();
}

// The engine's own move on a clock under a minute, with no line in hand yet.
bool short_clock_search() {
  return ctl_thinking && ctl_xboard && ctl_clocks_known && clock_cs[engine_color & 1] < SHORT_CLOCK_CS &&
         saved_pv_depth == 0;
}

enum class next { end_search, after_stop };

// The iterations from depth ts->j on, until a stop rule ends them.
next iterate(turn_state* ts) {
  while (ts->j <= LAST_ITERATION_DEPTH) {
    const uint32_t j = ts->j;
    iteration_result ir;
    run_iteration(j, &ts->sp, &ir, &the_position);
    // A command that replaced or left the game wins over every other stop.
    if (ctl_return_to_main) return next::after_stop;
    if (ir.mate_line) return next::end_search;
    if (j >= 9 && the_position.stm == uint32_t(engine_color) && ctl_thinking && resign_allowed &&
        neg_prevscore > 1599) {
      ts->resign = 1;
      return next::end_search;
    }
    if (ctl_time_elapsed) {
      log_flow("       ctl_time_elapsed\n", 1);
      return next::end_search;
    }
    if (ctl_stopnow) {
      log_flow("       ctl_stopnow\n", 1);
      return next::after_stop;
    }
    if (ts->n == 1 && ctl_thinking && j >= 8) {
      log_flow("       one_move_avail\n", 1);
      return next::end_search;
    }
    if (j >= 5 && ctl_thinking && ctl_clocks_known) {
      const uint32_t limit = move_time_limit_cs();
      const int64_t used = now_cs() - move_start_cs;
      const int64_t p = csec_for_move >= 1500 ? 80 : 65;
      if (used >= int64_t(limit) * p / 100) return next::end_search;
    }
    ++ts->j;
    ++ts->iterations;
  }
  return next::end_search;
}

// The game position whose result was last sent (game_position_serial).
uint64_t result_told_at = 0;

void send_result(int result) {
  log_flow(result_log_text(result), 1);
  send_to_xboard(result_protocol_text(result));
  ctl_game_over = 1;
  result_told_at = game_position_serial;
}

// The engine is to move and has no legal move: the game is over by rule,
// mate or stalemate, and the engine says so. A front end that does not
// judge the board itself (xboard does not, in a position it loaded, before
// a move) would otherwise wait for the whole clock and score it on time.
// Told once a position: after the engine's own mating move, or asked again
// with "go", it has been said already.
void tell_no_legal_move() {
  if (root_count(root_lists) != 0) return;
  if (result_told_at != game_position_serial) send_result(game_result(&the_position));
  ctl_game_over = 1;
}

// A pawn move or a capture: the fifty-move count starts again, and no
// earlier position can come back.
bool starts_count_again(move_word m) {
  const uint32_t k = move_kind_of(m);
  return kind_mover[k] == PAWN || kind_victim[k] != NO_CLASS;
}

// The draw test after the opponent's move: 1 when the turn ends here. A
// mate or stalemate ends it before any claim, even on the hundredth ply:
// there is nothing to search, and its result is told. A draw the
// move made claimable waits for the end of the search (ts->claim), however
// the material stands: the board, not the count of pieces, says whether a
// move beats it.
int draw_after_opponent_move(turn_state* ts) {
  const position* pos = &the_position;
  ts->claim = RESULT_NONE;
  if (root_count(root_lists) == 0) {
    tell_no_legal_move();
    return 1;
  }
  if (game_repetition_claimable() || pos->fifty_count > 99)
    ts->claim = pos->fifty_count > 99 ? RESULT_FIFTY_MOVES : RESULT_REPETITION;
  return 0;
}

// The move to play beats the waiting claim when the score it was found
// with (its own, from the line it comes from) mates, or keeps the engine
// clearly ahead. Past the hundredth ply the search scores every quiet move
// as a draw, so a lead there must come with a new count (a pawn move or a
// capture). After a third occurrence the search's own repetition table
// holds the game's positions, so a line that keeps the lead is one that
// does not come back to them. A move without a score (a book move, none
// found in time) takes the claim.
bool beats_the_claim(move_word m, int32_t score, int claim) {
  if (is_no_score(score)) return false;
  if (score > MATE_BOUND) return true;
  if (score < CLAIM_MARGIN) return false;
  return claim == RESULT_REPETITION || starts_count_again(m);
}

// Waits for the command that ends the wait, sleeping on the input between
// polls: a loop that only polled burnt a core the opponent on the same
// machine needs.
void wait_for_stop() {
  while (!ctl_stopnow) {
    wait_for_input(50);
    handle_input();
  }
}

}  // namespace

void (*own_move_clears_hook)() = nullptr;

uint32_t move_time_limit_cs() {
  if (!ctl_clocks_known) return csec_for_move;
  const uint32_t C = clock_cs[engine_color & 1];
  uint32_t limit = cap_to_clock(csec_for_move, C);
  // Under a minute the allotment's floor of 2 s is a large share of the
  // clock, and repeated it loses on time: at most a twentieth of the clock
  // plus the increment.
  if (C < SHORT_CLOCK_CS) {
    const uint32_t inc = tc_increment > 0 ? uint32_t(tc_increment) * 100u : 0u;
    const uint32_t share = C / CLOCK_SHARE + inc;
    if (limit > share) limit = share;
  }
  return limit;
}

int insufficient_material(const position* pos) {
  if (pos->all_w_pawns || pos->all_b_pawns || pos->w_all_rq || pos->b_all_rq) return 0;
  const int nw = pos->w_all_nb, nb = pos->b_all_nb;
  return (nw + nb == 0 || (nw == 1 && nb == 0) || (nw == 0 && nb == 1)) ? 1 : 0;
}

int game_result(const position* pos) {
  if (root_count(root_lists) == 0) {
    if (pos->ply[1].incheck) return pos->stm == BLK ? RESULT_WHITE_MATES : RESULT_BLACK_MATES;
    return RESULT_STALEMATE;
  }
  // The game's own count, not the search's: that one keys the placement
  // alone and counts from its last clearing, which a book move never makes.
  const int repeated = game_repetition_claimable();
  if (repeated && pos->fifty_count > 99) return RESULT_FIFTY_MOVES;
  if (repeated) return RESULT_REPETITION;
  if (pos->fifty_count > 99) return RESULT_FIFTY_MOVES;
  if (insufficient_material(pos)) return RESULT_NO_MATERIAL;
  return RESULT_NONE;
}

const char* result_log_text(int result) {
  switch (result) {
    case RESULT_WHITE_MATES: return "Mat 1-0\n";
    case RESULT_BLACK_MATES: return "Mat 0-1\n";
    case RESULT_STALEMATE: return "Pat - 1/2-1/2\n";
    case RESULT_FIFTY_MOVES: return "Regula 50 ruchow 1/2-1/2\n";
    case RESULT_REPETITION: return "Trzykrotne powstanie pozycji 1/2-1/2\n";
    case RESULT_NO_MATERIAL: return "Brak sily matujacej 1/2-1/2\n";
    default: return "";
  }
}

const char* result_protocol_text(int result) {
  switch (result) {
    case RESULT_WHITE_MATES: return "1-0 {White mates}\n\n";
    case RESULT_BLACK_MATES: return "0-1 {Black mates}\n\n";
    case RESULT_STALEMATE: return "1/2-1/2 {Stalemate}\n\n";
    case RESULT_FIFTY_MOVES: return "1/2-1/2 {Draw 50 move rule}\n";
    case RESULT_REPETITION: return "1/2-1/2 {Draw by repetition}\n";
    case RESULT_NO_MATERIAL: return "1/2-1/2 {Draw insuffucient material}\n";
    default: return "";
  }
}

void think_or_ponder() {
  if (ctl_xboard && ctl_ics && ctl_kibitz) std::snprintf(kibitz_line, sizeof kibitz_line, "%s", KIBITZ_DEFAULT);
  time_extension_reduce = 0;
  time_ext_big_count = 0;

  // The engine plays the side to move whenever its turn begins ("go", a
  // move received while idle, "load"), whatever "white" or "black" said.
  if (ctl_thinking) set_engine_color(int32_t(the_position.stm));

  turn_state ts{};
  // A draw that stands when the turn begins is the engine's to claim, however
  // the opponent's move reached it: while idle, or in force mode before "go"
  // (as a front end sends the first move of a game the engine plays second).
  if (ctl_thinking && draw_after_opponent_move(&ts)) {
    leave_turn(0);
    return;
  }
  start_search(&ts);

  for (;;) {
    // Starting the turn (again after a late ponder hit, with the current j).
    ts.n = uint32_t(root_count(the_position.ply[1].lists));
    if (ctl_thinking && ts.n == 0) {
      tell_no_legal_move();
      leave_turn(0);
      return;
    }
    next step = next::end_search;
    if (!book_move()) {
      new_search_prologue();
      // On a short clock every root move is compared one ply deep before
      // the first iteration, which may not fit the move's time; a clock
      // that affords no more plays that line at once.
      const bool one_ply = short_clock_search();
      if (one_ply) search_one_ply(&the_position);
      if (!one_ply || move_time_limit_cs() > 0) step = iterate(&ts);
    }

    // A game-ending command that came since the search last looked must
    // still keep the move from being sent.
    if (step == next::end_search && ctl_thinking) handle_input();
    if (step == next::end_search && ctl_return_to_main) step = next::after_stop;

    if (step == next::end_search) {
      const int64_t used = now_cs() - move_start_cs;
      char text[128];
      std::snprintf(text, sizeof text, " Czas szukania: %.2fs, wykorzystano: %d %%\n",
                    (clock_ms() / 10.0 - double(move_start_cs)) / 100.0,
                    int(used * 100 / (int64_t(csec_for_move) + 1)));
      log_flow(text, 0);
      log_stdout(text, 0);

      if (ctl_pondering) {
        ctl_waiting = 1;
        log_flow("       zakonczony pondering - oczekiwanie na ruch\n", 1);
        wait_for_stop();
        step = next::after_stop;
      } else {
        log_flow("       zakonczony thinking\n", 1);
        // A claim that waits is worth more than resigning.
        if (ts.resign && ts.claim == RESULT_NONE) {
          log_flow("       Poddanie partii.\n", 1);
          send_to_xboard("resign\n");
          ctl_game_over = 1;
          leave_turn(0);
          return;
        }
        ctl_time_elapsed = 0;
        move_word m = legal_root_move(saved_pv_table[1][1]);
        int32_t score = saved_pv_score;
        if (!m) {
          m = first_root_move();
          score = NO_SCORE;
        }
        if (!m) {
          tell_no_legal_move();
          leave_turn(0);
          return;
        }
        if (ts.claim != RESULT_NONE && !beats_the_claim(m, score, ts.claim)) {
          send_result(ts.claim);
          leave_turn(0);
          return;
        }
        ts.claim = RESULT_NONE;
        send_move(m);
        if (moves_out_of_book != 0) ++moves_out_of_book;
        playmove(m, 0, 0);
        move_start_cs = now_cs();
        if (ctl_xboard && ctl_ics && ctl_kibitz) {
          send_to_xboard(kibitz_line);
          std::snprintf(kibitz_line, sizeof kibitz_line, "%s", KIBITZ_DEFAULT);
        }
        // The result goes out with the move: the clears below take time
        // that grows with the tables, and a front end that has the move
        // may start the next game before a late result arrives.
        const int result = game_result(&the_position);
        if (result != RESULT_NONE) send_result(result);

        if (clear_after_move_enabled) {
          if (own_move_clears_hook) own_move_clears_hook();
          log_flow("think_or_ponder() : czyszczenie ht, eht, pht, history, kt po wykonaniu wlasnego ruchu.\n", 0);
          clear_ht_on_move();
          clear_kt();
          clear_aged_ht();
          clear_history();
          clear_pht_on_move();
          clear_eht_on_move();
        }
        if (result != RESULT_NONE) {
          leave_turn(0);
          return;
        }

        // Ponder on the predicted reply, or wait for the opponent.
        const move_word r = legal_root_move(saved_pv_table[1][2]);
        const uint32_t kind = move_kind_of(r);
        int pondering = 0;
        if (r && kind >= 1 && kind <= 59 && ponder_allowed && clock_cs[engine_color & 1] > 6000) {
          playmove(r, 1, 0);
          if (game_repetition_claimable() || the_position.fifty_count > 99) {
            ponder_takeback = 1;
            backmove();
          } else {
            pondering = 1;
          }
        }
        if (pondering) {
          char mv[MOVE_TEXT_MAX];
          move2str(r, mv);
          ctl_pondering = 1;
          ctl_thinking = 0;
          shift_kt();
          char text2[96];
          std::snprintf(text2, sizeof text2, "       rozpoczynam pondering (%s)\n", mv);
          log_flow(text2, 1);
          std::snprintf(text2, sizeof text2, "       pondering starts (%s)\n", mv);
          log_stdout(text2, 0);
          start_search(&ts);
          continue;
        }
        shift_kt();
        log_flow("       nie rozpoczynam pondering'u - czekam na ruch przeciwnika\n", 1);
        ctl_waiting = 1;
        ctl_pondering = 0;
        ctl_thinking = 0;
        wait_for_stop();
        step = next::after_stop;
      }
    }

    // After a stop: the command that stopped the turn is still pending.
    if (ctl_return_to_main) {
      // The predicted move is the engine's guess, not the game's: whatever
      // comes next ("force", "go", "undo", "remove", "result") acts on the
      // position the front end shows.
      if (ctl_pondering) {
        ponder_takeback = 1;
        backmove();
      }
      log_flow("       wyjscie do glownej petli\n", 1);
      leave_turn(1);
      return;
    }
    const int got_move = pending_cmd.pending && pending_cmd.index == CMD_MOVE;
    if (ctl_pondering) {
      log_flow("       przerwany pondering\n", 1);
      char text[96];
      std::snprintf(text, sizeof text, "Czas wyjscia z ponderingu %fs\n",
                    clock_ms() / 1000.0 - double(ponder_stop_cs) / 100.0);
      log_flow(text, 0);
      log_stdout(text, 0);
      log_flow("       sygnal ctl_stopnow\n", 0);
      if (!got_move) {
        ponder_takeback = 1;
        backmove();
        leave_turn(1);
        return;
      }
      const move_word received = pending_cmd.move;
      if (same_move(received, the_position.ply[0].move)) {
        log_flow("       przewidziany ruch - kontynuacja szukania\n", 1);
        if (last_thinking_line[0]) send_to_xboard(last_thinking_line);
        ctl_thinking = 1;
        pending_cmd.pending = 0;
        ctl_waiting = ctl_pondering = ctl_stopnow = 0;
        continue;  // the same search goes on as the engine's own
      }
      ponder_takeback = 1;
      backmove();
      playmove(received, 1, 0);
      if (draw_after_opponent_move(&ts)) {
        leave_turn(0);
        return;
      }
      ctl_thinking = 1;
      pending_cmd.pending = 0;
      ctl_waiting = ctl_pondering = ctl_stopnow = 0;
      start_search(&ts);
      continue;
    }
    if (ctl_waiting) {
      if (!got_move) {
        leave_turn(1);
        return;
      }
      const move_word received = pending_cmd.move;
      if (!same_move(received, saved_pv_table[1][2])) {
        log_flow("think_or_ponder() : missed PV move\n", 0);
        log_flow("think_or_ponder() : czyszczenie ht, eht, pht, history\n", 0);
        clear_ht_on_move();
        clear_kt();
        clear_aged_ht();
        clear_history();
      }
      playmove(received, 1, 0);
      if (draw_after_opponent_move(&ts)) {
        leave_turn(0);
        return;
      }
      ctl_thinking = 1;
      pending_cmd.pending = 0;
      ctl_pondering = ctl_stopnow = ctl_waiting = 0;
      start_search(&ts);
      continue;
    }
    // A stop with none of the waiting states: the engine's own search was
    // cut short; it plays what it has found.
    if (ctl_thinking) {
      ctl_stopnow = 0;
      ts.j = LAST_ITERATION_DEPTH + 1;
      continue;
    }
    leave_turn(1);
    return;
  }
}
