// One iteration of the iterative deepening.
#include "search/iteration.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/repetition.h"
#include "engine/control.h"
#include "engine/logs.h"
#include "engine/text.h"
#include "engine/time_state.h"
#include "search/killers.h"
#include "search/margins.h"
#include "search/pickers.h"
#include "search/search_top.h"
#include "search/split.h"
#include "search/thinking.h"
#include "search/transposition.h"

uint32_t saved_pv_table[PV_SIZE][PV_SIZE];
int32_t saved_pv_score = NO_SCORE;

namespace {

// A line of the flow log about the iteration of depth j, time-stamped like
// every other line of the turn.
void log_depth(const char* fmt, uint32_t j) {
  char text[128];
  std::snprintf(text, sizeof text, fmt, int(j));
  log_flow(text, 1);
}

// The line and the score of its move become the saved line of that depth.
void save_line(uint32_t depth, const uint32_t (&line)[PV_SIZE][PV_SIZE], int32_t score) {
  log_depth("       zapisano PV %2d\n", depth);
  saved_pv_depth = int32_t(depth);
  std::memcpy(saved_pv_table, line, sizeof saved_pv_table);
  saved_pv_score = score;
}

}  // namespace

uint32_t upper_plies_for_depth(uint32_t depth) {
  const int32_t j = int32_t(depth);
  int32_t inner = j - 7 > 4 ? j - 7 : 4;
  int32_t m = j - 3 < inner ? j - 3 : inner;
  if (m > 9) m = 9;
  if (m < 2) m = 2;
  return uint32_t(m);
}

void clear_saved_line() {
  std::memset(saved_pv_table, 0, sizeof saved_pv_table);
  saved_pv_score = NO_SCORE;
}

void accept_root_line(uint32_t depth, int32_t score) { save_line(depth, pv_table, score); }

void search_progress_start(search_progress* sp) {
  sp->last_score = 0;
  sp->node_sum = 0;
}

void run_iteration(uint32_t j, search_progress* sp, iteration_result* out, position* pos) {
  root_time_parity ^= 1;
  std::memset(&root_time_list[root_time_parity & 1], 0, sizeof root_time_list[0]);
  margins_for_depth(int32_t(j));
  iteration_depth = j;
  max_ply = 35;
  MTPLY = SSPLIT = GTM = upper_plies_for_depth(j);
  split_set_ssplit();
  stopwatch_reset();
  stopwatch_start();
  const int64_t start = clock_ms();
  neg_prevscore_older = neg_prevscore;
  neg_prevscore = -sp->last_score;
  prepare_rep3table(pos);

  const int32_t score = search_top(ROOT_ALPHA, ROOT_BETA, 0, 0, NT_PV, pos);

  split_reset();
  age_history();
  age_ht();
  mark_aged_ht_old();
  clear_kt_deep();
  const uint32_t nodes = search_stats.top_nodes + search_stats.mid_nodes + search_stats.qsce_nodes;
  sp->node_sum += nodes;
  sp->last_score = score;

  out->score = score;
  out->nodes = nodes;
  out->accepted = 0;
  out->mate_line = 0;

  const int32_t a = std::abs(score);
  if (a > 31799 && a != NO_SCORE && j >= 16) {
    log_depth("       zapisano PV %2d (mat)\n", j);
    std::memcpy(saved_pv_table, pv_table, sizeof saved_pv_table);
    saved_pv_table[1][2] = 0;  // no pondering after a mate score
    saved_pv_score = score;
    saved_pv_depth = int32_t(j);
    out->accepted = 1;
    out->mate_line = 1;
    out->iter_ms = uint32_t(clock_ms() - start) + 1;
    return;
  }
  // A stopped iteration has no value of its own: its line is the last root
  // line it pushed, which carries the score of its move. One that pushed
  // none keeps the line before it, whose score the move still has.
  const bool stopped = is_no_score(score);
  const pv_element* top = pvstack_top();
  if (stopped ? pos->root_move == 0 || !top : pos->ply[1].ntr == 0 && pos->root_move == 0) {
    if (!ctl_pondering) {
      log_depth("       brak PV z biezacej iteracji %2d - uzywam PV z poprzedniej\n", j);
      std::memcpy(pv_table, saved_pv_table, sizeof pv_table);
      char line[PV_TEXT_MAX];
      pv2str(line, sizeof line, top ? top->score : -32767, pos, j, &pv_table[1][1], PV_SIZE - 1);
      char text[PV_TEXT_MAX + 8];
      std::snprintf(text, sizeof text, "%s\n", line);
      log_flow(text, 1);
    }
  } else if (stopped) {
    save_line(j, top->pv, top->score);
    out->accepted = 1;
  } else {
    accept_root_line(j, score);
    out->accepted = 1;
  }

  out->iter_ms = uint32_t(clock_ms() - start) + 1;
  const uint32_t search_ms = uint32_t(clock_ms() - search_start_ms) + 1;
  print_iteration_info(-score, out->iter_ms, search_ms, sp->node_sum, neg_prevscore);
  log_move(saved_pv_table[1][1]);
}
