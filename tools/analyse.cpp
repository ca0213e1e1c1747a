// analyse '<FEN>' <depth> [--remembered] [--tables DIR]
// Runs the engine's iterations from depth 4 to the given depth on a
// position, with no clock and no input, and prints each iteration's
// thinking line; the last line is "best <move> score <score> nodes <n>".
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/board.h"
#include "board/repetition.h"
#include "egtb/egtb.h"
#include "engine/commands.h"
#include "engine/control.h"
#include "engine/game_history.h"
#include "engine/logs.h"
#include "engine/setup.h"
#include "engine/text.h"
#include "eval/pawn_hash.h"
#include "search/search.h"

namespace {

constexpr int64_t HT_MEGABYTES = 16;
constexpr uint64_t PHT_ENTRIES = 1u << 16;
constexpr uint64_t EHT_ENTRIES = 1u << 16;
constexpr int EGTB_CACHE_MB = 16;

// A clock that never moves: the search's clock poll then never asks for
// input, and no time limit can pass.
int64_t frozen_clock() { return 0; }

int usage_error(const char* why) {
  std::fprintf(stderr, "analyse: %s (usage: analyse '<FEN>' <depth 4..29> [--remembered] [--tables DIR])\n", why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* fen = nullptr;
  const char* depth_text = nullptr;
  const char* tables = nullptr;
  bool remembered = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--remembered") == 0) {
      remembered = true;
    } else if (std::strcmp(a, "--tables") == 0) {
      if (i + 1 >= argc) return usage_error("--tables needs a directory");
      tables = argv[++i];
    } else if (a[0] == '-' && a[1] == '-') {
      return usage_error("unknown option");
    } else if (!fen) {
      fen = a;
    } else if (!depth_text) {
      depth_text = a;
    } else {
      return usage_error("too many arguments");
    }
  }
  if (!fen) return usage_error("missing FEN");
  if (!depth_text) return usage_error("missing depth");
  errno = 0;
  char* end = nullptr;
  const long depth = std::strtol(depth_text, &end, 10);
  if (end == depth_text || *end != '\0' || errno == ERANGE) return usage_error("depth is not a number");
  if (depth < long(FIRST_ITERATION_DEPTH) || depth > long(LAST_ITERATION_DEPTH))
    return usage_error("depth must be 4 to 29");

  init_tables();
  const char* why = nullptr;
  if (parse_fen(fen, FEN_SLOT, &why) != 0) {
    std::fprintf(stderr, "analyse: bad FEN: %s\n", why ? why : "not accepted");
    return 2;
  }
  if (ht_alloc_megabytes(HT_MEGABYTES) < 0 || pht_alloc(PHT_ENTRIES) < 0 || eht_alloc(EHT_ENTRIES) < 0 ||
      split_alloc() < 0) {
    std::fprintf(stderr, "analyse: no memory for the hash tables\n");
    return 2;
  }
  if (tables && egtb_init(tables, EGTB_CACHE_MB) <= 0) {
    std::fprintf(stderr, "analyse: no usable tablebases in %s\n", tables);
    return 2;
  }

  // As "load" sets a position up.
  free_undo_list();
  if (!load_test_position(FEN_SLOT)) {
    std::fprintf(stderr, "analyse: bad FEN: the position is not legal\n");
    return 2;
  }
  clear_ht();
  clear_pht();
  clear_eht();
  clear_aged_ht();
  clear_kt();
  clear_history();
  rep3_insert(&the_position);
  position* pos = &the_position;
  if (root_lists.cntCP1 + root_lists.cntCP2 + root_lists.cntNCP == 0) {
    std::fprintf(stderr, "analyse: the side to move has no legal move\n");
    return 2;
  }

  // No clock, no input: nothing can stop the iterations.
  set_poll_clock_source(frozen_clock);
  use_remembered_moves = remembered ? 1 : 0;
  ctl_xboard = 1;
  post_enabled = 0;
  ctl_thinking = 0;
  ctl_pondering = 0;
  ctl_clocks_known = 0;
  ctl_stopnow = 0;
  ctl_time_elapsed = 0;
  clear_pvstack();
  std::memset(pv_table, 0, sizeof pv_table);
  std::memset(saved_pv_table, 0, sizeof saved_pv_table);
  std::memset(root_time_list, 0, sizeof root_time_list);
  neg_prevscore = 0;
  neg_prevscore_older = 0;
  time_ext_small_done = time_ext_big_thinking = time_ext_big_pondering = 0;
  search_start_ms = clock_ms();

  search_progress sp;
  search_progress_start(&sp);
  int32_t last_score = 0;
  for (uint32_t j = FIRST_ITERATION_DEPTH; j <= uint32_t(depth); ++j) {
    iteration_result r{};
    run_iteration(j, &sp, &r, pos);
    if (!is_no_score(r.score)) last_score = r.score;
    // The thinking line of the iteration, with no clock: time 0.
    the_stopwatch = stopwatch_state{0, 0, 0};
    char line[THINKING_LINE_MAX];
    format_thinking_xboard(line, sizeof line, r.score, pos);
    std::fputs(line, stdout);
    if (r.mate_line) break;
  }
  char mv[MOVE_TEXT_MAX];
  std::printf("best %s score %d nodes %u\n", move2coord(saved_pv_table[1][1], mv), int(last_score), sp.node_sum);
  return 0;
}
