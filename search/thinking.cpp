// Thinking output, saved best lines and the iteration report.
#include "search/thinking.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "board/move.h"
#include "engine/commands.h"
#include "engine/startup.h"
#include "engine/control.h"
#include "engine/logs.h"
#include "engine/text.h"
#include "eval/evaluate.h"
#include "eval/pawn_hash.h"
#include "search/split.h"
#include "search/transposition.h"

// Turns the state of a running search into text: the root line from row 1 of pv_table, the
// counters in search_stats, and the elapsed time. The format functions only fill a caller's
// buffer, while the print functions choose the form by ctl_xboard and ctl_pondering and then send
// or log it. Everything is read from shared globals at the moment of the call, so pv_table,
// search_stats and iteration_depth must already describe the line or iteration being reported.
// pvstack_push saves the same pv_table, so that a best line outlives later changes to the table.
int64_t search_start_ms = 0;
// Written only when an xboard line is really due, so it keeps the last line sent while posting is
// off or the console form is in use.
char last_thinking_line[THINKING_LINE_MAX];
char kibitz_line[KIBITZ_LINE_MAX];
int32_t iid_counter = 0;

namespace {

// Appends formatted text, never past the end; returns the new length.
struct text_buffer {
  char* out;
  size_t size;
  size_t len;
  void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    // With one byte left only the terminator fits, so nothing is added. The buffer is then left as
    // it was, which is why users of this type set the first byte to zero themselves.
    if (size == 0 || len + 1 >= size) return;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(out + len, size - len, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    // vsnprintf returns the length it wanted, not what it wrote. With size 10 and len 6, an
    // 8-character text stores 3 characters, len becomes 14 and is cut back to 9, the place of the
    // terminator; later adds then do nothing.
    len += size_t(n);
    if (len >= size) len = size - 1;
  }
};

uint32_t node_sum() { return search_stats.top_nodes + search_stats.mid_nodes + search_stats.qsce_nodes; }

// Flips the sign when Black is to move, so the sign has the same meaning whichever side searches.
// Halving truncates toward zero: 35 gives 17 for White and -17 for Black.
int32_t shown_score(int32_t score, const position* pos) { return pos->stm == WHT ? score / 2 : -(score / 2); }

uint32_t whole_seconds_since_start() {
  const double s = double(clock_ms() - search_start_ms) / 1000.0;
  // A clock reading before the start gives 0, since converting a negative double to an unsigned
  // type is undefined.
  return s > 0 ? uint32_t(s) : 0;
}

// Row 1's root line, at most limit words, up to the first zero.
uint32_t root_line_length(uint32_t limit) {
  // Moves begin at column 1, so the test on 1 + n ends the scan at column PV_SIZE - 1 even when
  // the row holds no zero.
  uint32_t n = 0;
  while (n < limit && 1 + n < uint32_t(PV_SIZE) && pv_table[1][1 + n] != 0) ++n;
  return n;
}

}  // namespace

double report_share(uint64_t count, uint64_t denominator) {
  return 100.0 * double(count) / double(denominator == 0 ? 1 : denominator);
}

// Truncates where report_share keeps the fraction: 2 of 3 gives 66 here and 66.7 there.
uint32_t report_int_share(uint64_t count, uint64_t denominator) {
  return uint32_t(count * 100 / (denominator == 0 ? 1 : denominator));
}

size_t format_thinking_console(char* out, size_t size, int32_t score, const position* pos) {
  text_buffer t{out, size, 0};
  if (size) out[0] = '\0';
  t.add("\n\n ");
  t.add(" %2u", iteration_depth);
  t.add(" %6d", shown_score(score, pos));
  const uint32_t secs = whole_seconds_since_start();
  // %2u pads with a blank, so seconds below 10 need their own zero: 125 seconds prints as 2:05.
  if (secs % 60 < 10)
    t.add(" %3u:0%1u", secs / 60, secs % 60);
  else
    t.add(" %3u:%2u", secs / 60, secs % 60);
  t.add(" %10u", node_sum());
  t.add("\n    Principal variation:\n");
  const bool white = pos->stm == WHT;
  if (white)
    t.add("     %d. ", 1);
  else
    t.add("     %d. ......   ", 1);
  if (pv_table[1][1] != 0) {
    const uint32_t n = root_line_length(iteration_depth + 9);
    int number = 1;
    char mv[MOVE_TEXT_MAX];
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t w = pv_table[1][1 + i];
      // The first number is already printed above, so only later White moves raise it. With Black
      // to move first, the second move of the line gets number 2.
      if (i > 0 && move_side(w) == WHT) t.add(" %d. ", ++number);
      t.add("%s ", move2str(w, mv));
      const uint32_t k = i + 1;
      // Breaks the row after three move numbers, always behind a Black move. That is 6, 12, ...
      // moves when White starts, but 5, 11, ... when Black starts, because number 1 then has only
      // one move.
      if (white ? k % 6 == 0 : k % 6 == 5) t.add("\n    ");
    }
  }
  t.add("\n");
  return t.len;
}

size_t format_thinking_xboard(char* out, size_t size, int32_t score, const position* pos) {
  text_buffer t{out, size, 0};
  if (size) out[0] = '\0';
  t.add(" %u", iteration_depth);
  t.add(" %d", shown_score(score, pos));
  // Hundredths of a second, the unit of xboard thinking output; the console block shows minutes
  // and seconds instead.
  t.add(" %u", uint32_t(stopwatch_seconds() * 100));
  t.add(" %u", node_sum());
  char mv[MOVE_TEXT_MAX];
  if (ctl_pondering) {
    const uint32_t pm = pos->ply[0].move;
    move2str(pm, mv);
    const char* shown = mv;
    const uint32_t k = move_kind_of(pm);
    if (k == CASTLE_00) {
      shown = "0-0";
    } else if (k == CASTLE_000) {
      shown = "0-0-0";
    } else {
      // Strips up to three trailing blanks and one leading blank, so that the brackets enclose the
      // move tightly. The test on l keeps an empty text from being indexed before its start.
      size_t l = std::strlen(mv);
      for (int i = 0; i < 3 && l > 0 && mv[l - 1] == ' '; ++i) mv[--l] = '\0';
      if (mv[0] == ' ') shown = mv + 1;
    }
    // shown may point into mv, so this must be added before the loop below reuses mv.
    t.add(" [%s]  ", shown);
  }
  if (pv_table[1][1] != 0) {
    const uint32_t n = root_line_length(iteration_depth + 4);
    for (uint32_t i = 0; i < n; ++i) t.add(" %s", move2str(pv_table[1][1 + i], mv));
  }
  t.add("\n");
  return t.len;
}

void print_thinking(int32_t score, int mode, uint32_t move, uint32_t* listed, position* pos) {
  if (mode == 0) {
    if (ctl_xboard || ctl_pondering) return;
    char mv[MOVE_TEXT_MAX];
    char text[64];
    move2str(move, mv);
    // Starts a new row before the 1st, 8th, 15th ... move. The console branch below resets
    // *listed, so listing resumes on a fresh row after a best line is shown.
    if (*listed % 7 == 0)
      std::snprintf(text, sizeof text, "\n               %s", mv);
    else
      std::snprintf(text, sizeof text, "%s", mv);
    send_to_xboard(text);
    ++*listed;
    return;
  }
  if (!ctl_xboard) {
    *listed = 0;
    char text[THINKING_LINE_MAX];
    format_thinking_console(text, sizeof text, score, pos);
    // While pondering, the block goes to the log only.
    if (!ctl_pondering)
      send_to_xboard(text);
    else
      log_stdout(text, 0);
    return;
  }
  if (!post_enabled) return;
  format_thinking_xboard(last_thinking_line, sizeof last_thinking_line, score, pos);
  send_to_xboard(last_thinking_line);
}

// sp counts the saved elements, so the new one goes to index sp. A negative sp is taken as empty,
// and on a full stack sp stays at PVSTACK_SIZE.
void pvstack_push(uint32_t, int32_t score, uint32_t move, position* pos) {
  int32_t i = pvstack.sp;
  if (i < 0) i = 0;
  if (i >= PVSTACK_SIZE) i = PVSTACK_SIZE - 1;  // full: the newest replaces the top
  pv_element& e = pvstack.pvelm[i];
  e.iteration = 0;
  e.score = score;
  e.move = move;
  // Copies the bytes of the table rather than a pointer, as the search goes on rewriting pv_table.
  std::memcpy(e.pv, pv_table, sizeof e.pv);
  pvstack.sp = i + 1;
  char line[PV_TEXT_MAX];
  pv2str(line, sizeof line, score, pos, iteration_depth, &pv_table[1][1], PV_SIZE - 1);
  char text[PV_TEXT_MAX + 16];
  std::snprintf(text, sizeof text, "       %s\n", line);
  log_flow(text, 1);
}

// The pointer leads into pvstack itself: on a full stack the next push overwrites the element it
// points to.
const pv_element* pvstack_top() {
  if (pvstack.sp <= 0) return nullptr;
  const int32_t i = pvstack.sp > PVSTACK_SIZE ? PVSTACK_SIZE - 1 : pvstack.sp - 1;
  return &pvstack.pvelm[i];
}

size_t format_iteration_info(char* out, size_t size, int32_t score_word, uint32_t iter_ms, uint32_t search_ms,
                             uint32_t search_nodes, int32_t, const position* pos) {
  (void)score_word;
  const search_statistics& s = search_stats;
  text_buffer t{out, size, 0};
  if (size) out[0] = '\0';
  // Summed in 64 bits so that the shares stay right when the three counters together pass 2^32;
  // the printed node count is the low 32 bits.
  const uint64_t N = uint64_t(s.top_nodes) + s.mid_nodes + s.qsce_nodes;
  const uint32_t N32 = uint32_t(N);
  // The extra blank before a one-digit depth keeps both headings equally wide.
  if (iteration_depth <= 9)
    t.add("\n =============================== Iteration info ( %d)===========================\n",
          int(iteration_depth));
  else
    t.add("\n =============================== Iteration info (%d)===========================\n",
          int(iteration_depth));
  char fen[FEN_TEXT_MAX];
  t.add(" FEN:%s\n", pos2fen(fen, pos));
  t.add(" top-nodes=%u(%.1f%%)  mid-nodes=%u(%.1f%%)\n", s.top_nodes, report_share(s.top_nodes, N), s.mid_nodes,
        report_share(s.mid_nodes, N));
  t.add(" qsce-nodes=%u(%.1f%%)  re-search=%u\n", s.qsce_nodes, report_share(s.qsce_nodes, N), s.re_search);
  t.add(" cut-mid&top=%u  cut-qsce=%u\n", s.cut_mid_top, s.cut_qsce);
  t.add(" cut-ht=%u(%u%%)  cut-null=%u(%.1f%%)\n", s.cut_ht, report_int_share(s.cut_ht, s.ht_cut_tries),
        s.cut_null, report_share(s.cut_null, s.null_tries));
  t.add(" ht-moves=%u(%.1f%%)  fut-pos=%u  fut-moves=%u(%.1f%%)\n", s.ht_moves,
        report_share(s.ht_moves, s.ht_move_tries), s.fut_pos, s.fut_moves,
        report_share(s.fut_moves, s.fut_move_tries));
  t.add(" fut-qsce-moves=%u(%.1f%%)  et_hits=%u(%.1f%%)  pht-hit=%u(%.1f%%)\n", s.fut_qsce_moves,
        report_share(s.fut_qsce_moves, s.qsce_move_tries), s.et_hits, report_share(s.et_hits, s.et_tries),
        s.pht_hit, report_share(s.pht_hit, s.ev_true));
  // Average in hundredths of a ply; the added 1 prevents division by zero. 250 plies over 99
  // leaves give 25000 / 100 = 250, printed as 2.50.
  const uint64_t q100 = uint64_t(s.qsce_leaf_plies) * 100 / (uint64_t(s.qsce_leaves) + 1);
  t.add(" ev-call=%u  ev-fast=%u  ev-true=%u  avg-depth=%d.%02d\n", s.ev_fast + s.ev_true + s.et_hits, s.ev_fast,
        s.ev_true, int(q100 / 100), int(q100 % 100));
  t.add(" hist_w_max=%u  hist_w_avg=%u  hist_b_max=%u  hist_b_avg=%u\n", s.hist_w_max, s.hist_w_sum >> 12,
        s.hist_b_max, s.hist_b_sum >> 12);
  // The four age counts and pht_usage are gathered by age_ht, so it has to run before this report
  // for them to be current. Together the ages count the entries in use.
  const uint64_t U = uint64_t(s.ht_current) + s.ht_old + s.ht_older + s.ht_oldest;
  t.add(" pht_usage=%u(%.1f%%)  ht_usage=%u(%.1f%%)\n", s.pht_usage, report_share(s.pht_usage, pht_entries),
        uint32_t(U), report_share(U, ht_entries));
  // ht_probe counts a collision for each of the first three slots it passes over, so one probe can
  // appear in all three figures.
  t.add(" ht_col0=%u(%.1f%%)  ht_col1=%u(%.1f%%) ht_col2=%u(%.1f%%)\n", s.ht_col0,
        report_share(s.ht_col0, s.ht_probes), s.ht_col1, report_share(s.ht_col1, s.ht_probes), s.ht_col2,
        report_share(s.ht_col2, s.ht_probes));
  t.add(" ht_current=%u  ht_old=%u  ht_older=%u  ht_oldest=%u\n", s.ht_current, s.ht_old, s.ht_older, s.ht_oldest);
  t.add(" egtb_tries=%d egtb_probes=%d egtb_exact=%d egtb_search=%d\n", int(s.egtb_tries), int(s.egtb_probes),
        int(s.egtb_exact), int(s.egtb_search));
  t.add(" egtb_eval_tries=%d egtb_eval_hits=%d eval_static_promo=%d\n", int(s.egtb_eval_tries),
        int(s.egtb_eval_hits), int(s.eval_static_promo));
  const uint32_t ims = iter_ms ? iter_ms : 1, sms = search_ms ? search_ms : 1;
  // Times are cut to hundredths: 12345 ms prints as 12.34s. The rate is computed in double because
  // nodes times 1000 would overflow 32 bits beyond about 4.29 million nodes.
  t.add(" iter-nodes=%u  iter-time=%d.%02ds  iter-nps=%u\n", N32, int(ims / 1000), int(ims % 1000 / 10),
        uint32_t(double(N32) * 1000.0 / ims));
  t.add(" all-nodes=%u  all-time=%d.%02ds  all-nps=%u\n", search_nodes, int(sms / 1000), int(sms % 1000 / 10),
        uint32_t(double(search_nodes) * 1000.0 / sms));
  t.add(" iid_counter=%d, lps=%d \n", iid_counter, lps);
  t.add(" ==============================================================================\n");
  if (par_enabled) {
    t.add(" s-nodes=%u  imp-beta=%u  cut-beta=%u  imp-alfa=%u\n", s.s_nodes, s.imp_beta, s.cut_beta, s.imp_alfa);
    t.add(" adist-moves=%u  dist-moves=%u  lcl-moves=%u\n", split_table[0].adist_moves, split_table[0].dist_moves,
          split_table[0].lcl_moves);
    t.add(" ==============================================================================\n");
  }
  return t.len;
}

void print_iteration_info(int32_t score_word, uint32_t iter_ms, uint32_t search_ms, uint32_t search_nodes,
                          int32_t prev_score_word) {
  const position* pos = &the_position;
  char block[4096];
  format_iteration_info(block, sizeof block, score_word, iter_ms, search_ms, search_nodes, prev_score_word, pos);
  if (!ctl_xboard && !ctl_pondering) send_to_xboard(block);

  // The line is only prepared in kibitz_line here; nothing in this branch sends it.
  if (ctl_xboard && ctl_ics && ctl_kibitz) {
    const search_statistics& s = search_stats;
    const uint32_t N = s.top_nodes + s.mid_nodes + s.qsce_nodes;
    const uint32_t ims = iter_ms ? iter_ms : 1, sms = search_ms ? search_ms : 1;
    // An iteration that ended without a score reports the previous one instead.
    const int32_t w = is_no_score(score_word) ? prev_score_word : score_word;
    // The word is minus the root score and 200 units make a pawn, so the signs are the reverse of
    // those in shown_score: -50 with White to move gives 0.25.
    const double pawns = pos->stm == BLK ? w / 200.0 : -(w / 200.0);
    // The 16 bytes held back leave room for the "tellall " prefix, so joining the two cannot cut
    // the line.
    char line[KIBITZ_LINE_MAX - 16];
    text_buffer t{line, sizeof line, 0};
    line[0] = '\0';
    if (ctl_pondering) t.add("(pondering) ");
    t.add("depth=(%d) score=(%.2f) time=(%.2f,<%.2f>) nodes=(%d,<%d>) nps=(%d,<%d>)", int(iteration_depth), pawns,
          ims / 1000.0, sms / 1000.0, int(N), int(search_nodes), int(uint32_t(double(N) * 1000.0 / ims)),
          int(uint32_t(double(search_nodes) * 1000.0 / sms)));
    t.add(" pv=");
    char mv[MOVE_TEXT_MAX];
    const uint32_t n = root_line_length(iteration_depth + 6);
    for (uint32_t i = 0; i < n; ++i) t.add(" %s", move2str(pv_table[1][1 + i], mv));
    t.add("\n");
    std::snprintf(kibitz_line, sizeof kibitz_line, "tellall %s", line);
  }

  // Logged in every mode, also when the block was not sent above.
  log_stdout(block, 0);

  char list[4096];
  text_buffer t{list, sizeof list, 0};
  list[0] = '\0';
  // Shared by all calls of the loop, so that numbered_move2str can carry its numbering from one
  // move to the next.
  uint32_t counter = 0;
  const uint32_t n = root_line_length(max_ply);
  for (uint32_t i = 0; i < n; ++i) {
    char mv[NUMBERED_MOVE_TEXT_MAX];
    const uint32_t w = pv_table[1][1 + i];
    t.add("%s %u\n", numbered_move2str(w, mv, &counter), w);
  }
  // Negating restores the root score, in raw units and without the previous-score substitute used
  // for the kibitz line. With an empty root line this is the whole list.
  t.add("Score : %d\n", -score_word);
  log_stdout(list, 1);
}
