#include "engine/commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/keys.h"
#include "board/repetition.h"
#include "book/book_requests.h"
#include "engine/control.h"
#include "engine/edit_board.h"
#include "engine/game_history.h"
#include "engine/game_repetition.h"
#include "engine/input.h"
#include "engine/logs.h"
#include "engine/setup.h"
#include "engine/startup.h"
#include "engine/text.h"
#include "engine/time_alloc.h"
#include "engine/time_state.h"
#include "search/frame.h"
#include "search/killers.h"
#include "search/transposition.h"

int ponder_allowed = 1;
int post_enabled = 1;
int64_t ponder_stop_cs = 0;
// The thinking output and the root search own these; until they are built
// in, the defaults keep the command interpreter complete.
__attribute__((weak)) char last_thinking_line[1024] = "";
__attribute__((weak)) int time_ext_big_pondering = 0;
extern int time_ext_big_pondering;

namespace {

int busy() { return ctl_thinking || ctl_pondering || ctl_waiting; }

void done() { pending_cmd.pending = 0; }

void keep_and_stop() {
  ctl_stopnow = 1;
  ctl_return_to_main = 1;
}

void do_new() {
  new_game();
  ctl_time_elapsed = 0;
  ctl_game_over = 0;
  game_plies = 0;
  set_engine_color(WHT);
  ctl_force = ctl_edit = ctl_pondering = ctl_thinking = 0;
  ctl_setup_refused = 0;
  book_enabled = 1;
  ctl_bare_moves = 1;
}

void do_force() {
  ctl_force = 1;
  if (busy()) {
    keep_and_stop();
    return;
  }
  ctl_pondering = ctl_thinking = 0;
  ctl_bare_moves = 1;
  done();
}

void do_level() {
  const int64_t base = int64_t(pending_cmd.args[1]) * 60 + pending_cmd.args[3];
  set_time_control(pending_cmd.args[0], base > INT32_MAX ? INT32_MAX : int32_t(base), pending_cmd.args[2]);
}

void do_st() {
  if (ctl_xboard) return;
  char line[64];
  std::snprintf(line, sizeof line, "Current set - %ds/move\n", int(st_seconds));
  send_to_xboard(line);
  st_seconds = pending_cmd.args[0];
  std::snprintf(line, sizeof line, "New set - %ds/move\n", int(st_seconds));
  send_to_xboard(line);
}

void do_load() {
  if (!ctl_force) {
    done();
    return;
  }
  book_at_start = book_enabled = moves_out_of_book = 0;
  if (pending_cmd.args[0] == START_SLOT) book_at_start = 1;
  // The take-backs of the old game must not reach into the loaded one.
  free_undo_list();
  game_plies = 0;
  // A position no game reaches (kings side by side, the side not to move in
  // check) has no moves to search: refused as an edited one is.
  if (!load_test_position(pending_cmd.args[0])) {
    send_telluser_error("Loaded position is incorrect. ", "Using new game.");
    do_new();
    done();
    return;
  }
  clear_ht();
  clear_pht();
  clear_eht();
  clear_aged_ht();
  clear_kt();
  clear_history();
  ctl_force = 0;
  ctl_game_over = 0;
  ctl_setup_refused = 0;
  rep3_insert(&the_position);
  pending_cmd.index = CMD_GO;
}

// The front end's set-up: the FEN read into its slot (args[0] 1) or refused
// while parsing (0). Either way the old game ends here.
void do_setboard() {
  if (busy()) {
    keep_and_stop();
    return;
  }
  ctl_game_over = 0;
  book_at_start = moves_out_of_book = 0;
  free_undo_list();
  game_plies = 0;
  if (!pending_cmd.args[0] || !set_up_fen_game()) {
    // Nothing of the old game may be played on in its place.
    std::memset(&root_lists, 0, sizeof root_lists);
    std::memset(&prev_root_lists, 0, sizeof prev_root_lists);
    ctl_setup_refused = 1;
    send_to_xboard("tellusererror Illegal position\n");
    log_stdout("tellusererror Illegal position\n", 1);
    done();
    return;
  }
  ctl_setup_refused = 0;
  // As after edit mode: the book may still know the position.
  book_enabled = 1;
  opening_request(OPN_SET_POSITION, &the_position);
  // The set-up position is the first occurrence of the game's line.
  rep3_insert(&the_position);
  done();
}

void start_script(const script_step* script, const char* text) {
  if (script_cursor) return;
  script_cursor = script;
  std::printf("%s\n", text);
  std::fflush(stdout);
}

void do_move() {
  const move_word m = pending_cmd.move;
  time_extension_reduce = 0;
  if (ctl_pondering) {
    char line[96];
    std::snprintf(line, sizeof line, "Obecna liczba sekund na ruch: %d \n", int(csec_for_move / 100));
    log_flow(line, 1);
    if (((m ^ the_position.ply[0].move) & 0x7ffff) != 0 || ctl_waiting) {
      ponder_miss_adjust();
      move_start_cs = clock_ms() / 10;
      ponder_stop_cs = move_start_cs;
      ctl_stopnow = 1;
      return;
    }
    ponder_hit_adjust(time_ext_big_pondering);
    ctl_thinking = 1;
    ctl_pondering = 0;
    done();
    ctl_stopnow = 0;
    log_flow("      wykonano przewidzany ruch - kontynuacja szukania a)\n", 1);
    if (last_thinking_line[0]) send_to_xboard(last_thinking_line);
    return;
  }
  if (ctl_waiting) {
    ctl_stopnow = 1;
    return;
  }
  // After the engine's own result the move is the front end's, sent before
  // it took the result in: kept in the record, never answered.
  if (ctl_force || ctl_game_over) {
    playmove(m, 1, 1);
    if (game_repetition_claimable()) {
      log_error("      blad ladowania gry - trzykrotne powtorzenie pozycji\n", 1);
      char fen[FEN_TEXT_MAX];
      pos2fen(fen, &the_position);
      log_error(fen, 0);
    }
    // The game goes on from here: the search's mark of a repeated
    // placement is not a verdict on the game position.
    the_position.pflg &= ~uint32_t(F_rep_draw);
    rep3_clear_search_counts(&the_position);
    done();
    return;
  }
  if (ctl_thinking) {
    done();
    return;
  }
  playmove(m, 1, 1);
  pending_cmd.index = CMD_GO;
}

void do_edit_end() {
  if (busy()) {
    keep_and_stop();
    return;
  }
  book_at_start = 0;
  free_undo_list();
  setup_edited_board(&edit_board);
  if (!setup_position_legal()) {
    send_telluser_error("Loaded position is incorrect. ", "Using new game.");
    do_new();
    done();
    return;
  }
  ctl_setup_refused = 0;
  book_enabled = 1;
  derive_castling_flags();
  initialize_edited_pos();
  opening_request(OPN_SET_POSITION, &the_position);
  rep3_insert(&the_position);
  done();
}

}  // namespace

void send_to_xboard(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

void send_telluser(const char* text) {
  std::printf("telluser %s\n", text);
  std::fflush(stdout);
}

void send_telluser_error(const char* kind, const char* text) {
  std::printf("telluser <<*>> Error (%s): %s <<*>>\n", kind, text);
  std::fflush(stdout);
}

void send_move(uint32_t move) {
  char text[MOVE_TEXT_MAX];
  move2coord(move, text);
  std::printf("move %s\n", text);
  std::fflush(stdout);
}

void format_ics_challenge(char* out, int size) {
  static const char* const opponents[11] = {"Crafty", "Yace", "Ruffian", "Gnuchess", "Phalanx", "Amy",
                                            "Pepito", "Comet", "Beowulf", "Faile", "Arasan"};
  static const int minutes[4] = {8, 15, 20, 25};
  const char* who = opponents[std::rand() % 11];
  const int m = minutes[prng_next32() & 3];
  std::snprintf(out, size_t(size), "tellics match %s %d 10 r", who, m);
}

int parse_edit_line(const char* line) {
  log_stdout("Xboard (edit mode): ", 1);
  log_stdout(line, 0);
  static const char* const edit_words[3] = {"c", "#", "."};
  int word = -1;
  for (int i = 0; i < 3; ++i) {
    if (std::strncmp(line, edit_words[i], std::strlen(edit_words[i])) == 0) {
      word = i;
      break;
    }
  }
  const size_t len = std::strlen(line);
  if (std::strcmp(line, "a2a3") == 0) {
    edit_board.colour = WHT;
    return 0;
  }
  if (word < 0 && len > 3) {
    send_telluser_error("unknown command", line);
    return 0;
  }
  switch (word) {
    case 0:
      edit_board.colour ^= 1;
      log_stdout(" - change color\n", 0);
      return 0;
    case 1:
      edit_clear_board(&edit_board);
      log_stdout(" - clear board\n", 0);
      return 0;
    case 2:
      log_stdout("\n", 0);
      ctl_edit = 0;
      pending_cmd.index = CMD_EDIT_END;
      return 1;
    default:
      break;
  }
  if (len == 0) return 0;
  int sq = -1;
  for (int i = 0; i < 64; ++i) {
    if (std::strcmp(line + 1, square_names[i]) == 0) {
      sq = i;
      break;
    }
  }
  if (sq < 0) return 0;
  int cls = -1;
  switch (line[0]) {
    case 'B': cls = BISHOP; break;
    case 'K': cls = KING; break;
    case 'N': cls = KNIGHT; break;
    case 'P': cls = PAWN; break;
    case 'Q': cls = QUEEN; break;
    case 'R': cls = ROOK; break;
    case 'x': cls = 6; break;
    default: break;
  }
  if (cls < 0) {
    log_stdout(" - error\n", 0);
    send_telluser_error("unknown command", line);
    return 0;
  }
  // A piece placed on an occupied square replaces what stood there.
  if (cls == 6)
    edit_clear_square(&edit_board, sq);
  else
    edit_put_piece(&edit_board, uint32_t(cls), sq);
  log_stdout(" - put piece\n", 0);
  return 0;
}

void execute_command() {
  const int32_t index = pending_cmd.index;
  if (index > CMD_EDIT_END || index < 0) {
    done();
    return;
  }
  switch (index) {
    case CMD_XBOARD: ctl_xboard = 1; break;
    case CMD_NEW:
      if (busy()) {
        keep_and_stop();
        return;
      }
      do_new();
      break;
    case CMD_VARIANT: send_telluser_error("Command is not supported! :", "variant"); break;
    case CMD_QUIT: quit_program(0); break;
    case CMD_FORCE: do_force(); return;
    case CMD_DRAWCLAIM:
      log_flow("        drawclaim\n", 1);
      do_force();
      return;
    case CMD_WHITE:
      set_engine_color(BLK);
      ctl_bare_moves = 1;
      break;
    case CMD_BLACK:
      set_engine_color(WHT);
      ctl_bare_moves = 1;
      break;
    case CMD_LEVEL: do_level(); break;
    case CMD_ST: do_st(); break;
    case CMD_TIME: set_engine_clock(pending_cmd.args[0]); break;
    case CMD_GO:
      if (ctl_setup_refused) {
        log_stdout("go: no position set up, no move\n", 1);
        break;
      }
      ctl_force = 0;
      ctl_game_over = 0;
      // Already thinking: nothing to add. Pondering or waiting: the ponder
      // search stops like "force" and the main loop starts the think, so
      // input is never blocked behind a kept "go".
      if (ctl_thinking) break;
      if (busy()) keep_and_stop();
      return;
    case CMD_MOVE: do_move(); return;
    case CMD_RESULT:
      // The game is over: a move of it sent now would land in the next one.
      if (busy()) {
        keep_and_stop();
        return;
      }
      log_flow("Dolaczam gre do ksiazki otwarc.\n", 1);
      opening_request(OPN_RECEIVE_RESULT, pending_cmd.args);
      break;
    case CMD_HINT: send_telluser("I can't tell you!"); break;
    case CMD_UNDO:
      // A move kept after the game's end may be taken back as in force mode.
      if (!ctl_force && !ctl_game_over) break;
      if (busy()) {
        keep_and_stop();
        return;
      }
      backmove();
      ctl_game_over = 0;
      break;
    case CMD_REMOVE:
      // The front end takes back the engine's last move and the user's;
      // outside force mode too, since the user is to move again after it.
      if (busy()) {
        keep_and_stop();
        return;
      }
      backmove();
      backmove();
      ctl_game_over = 0;
      break;
    case CMD_HARD: ponder_allowed = 1; break;
    case CMD_EASY: ponder_allowed = 0; break;
    case CMD_POST: post_enabled = 1; break;
    case CMD_NOPOST: post_enabled = 0; break;
    case CMD_LOAD: do_load(); return;
    case CMD_AUTOTUNE: start_script(autotune_script, "Auto Tune Mode Set"); break;
    case CMD_LAPUCE2: start_script(lapuce2_script, "Lapuce2 Test Mode Set"); break;
    case CMD_ALIVE: {
      char line[48];
      std::snprintf(line, sizeof line, "alive %u\n",
                    search_stats.top_nodes + search_stats.mid_nodes + search_stats.qsce_nodes);
      send_to_xboard(line);
      break;
    }
    case CMD_QUESTION: send_telluser("Don't press me to do poor move!!"); break;
    case CMD_EDIT: ctl_game_over = 0; break;
    case CMD_EDIT_END: do_edit_end(); return;
    case CMD_SETBOARD: do_setboard(); return;
    default: break;
  }
  done();
}
