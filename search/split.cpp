// Owner side of the split points.
#include "search/split.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/repetition.h"
#include "engine/control.h"
#include "engine/logs.h"
#include "engine/startup.h"
#include "search/frame.h"
#include "search/node_table.h"
#include "search/pickers.h"

// Keeps a record for each upper ply with a node's window, position, caller variables and moves,
// and decides which move the owner searches next. The path is split_open, then split_next_move
// until it returns 0, with each score going to split_store_result, which derives the node's score
// and best move from the finished entries. Record 0 also holds the running generation number and
// the move counters. split_alloc must succeed before the table is used.
split_point* split_table = nullptr;
int32_t last_split_ply = 1;
int32_t split_own_ply = 1;

namespace {

constexpr uint32_t LOW19 = 0x7ffff;

void clear_transient(split_point& r) {
  r.active = 0;
  r.busy = 0;
  r.highest_taken = 0;
  r.window_changed = 0;
  r.abort = 0;
  r.abort_ply = 0;
  r.owner_searched = 0;
  r.others_searched = 0;
}

uint32_t last_ssplit_ply() { return SSPLIT < uint32_t(PLY_RECORDS) ? SSPLIT : uint32_t(PLY_RECORDS - 1); }

// Appends m unless an entry with the same low 19 bits is present; false
// when it was a duplicate or the record is full.
bool append_move(split_point& r, move_word m, int32_t alpha, int32_t beta, uint32_t stage) {
  for (int32_t i = 0; i < r.count; ++i)
    if ((r.entries[i].move & LOW19) == (m & LOW19)) return false;
  if (r.count >= SPLIT_MOVES) return false;
  split_move& e = r.entries[r.count];
  e.move = m;
  // The first entry is the eldest. If it came from the null-move stage, the second is eldest too:
  // null, A, B become eldest, eldest, waiting.
  if (r.count == 0)
    e.state = SM_ELDEST;
  else if (r.count == 1)
    e.state = r.entries[0].stage == PICK_NULL ? SM_ELDEST : SM_WAITING;
  else
    e.state = SM_WAITING;
  e.alpha = alpha;
  e.beta = beta;
  e.score = NO_SCORE;
  e.result[0] = e.result[1] = 0;
  e.stage = stage;
  ++r.count;
  return true;
}

// Reads the caller's variables again through the addresses split_open stored, so they must still
// be alive. Null addresses, as in a record that was only cleared, are skipped.
void refresh_vars(split_point& r) {
  if (r.budget.where) r.budget.value = *static_cast<int32_t*>(r.budget.where);
  if (r.ext.where) r.ext.value = *static_cast<int32_t*>(r.ext.where);
  if (r.path_flags.where) r.path_flags.value = int32_t(*static_cast<uint32_t*>(r.path_flags.where));
  if (r.ext_flags.where) r.ext_flags.value = int32_t(*static_cast<uint32_t*>(r.ext_flags.where));
  if (r.node_type.where) r.node_type.value = int32_t(*static_cast<uint32_t*>(r.node_type.where));
}

// Reports an inconsistent result of the shared record. Only a helper's
// report can be inconsistent; the owner alone widens its own window in the
// normal way, so without helpers nothing is written (and the tree is never
// slowed by log writes).
void diagnostic(const char* code, int32_t alpha, int32_t beta, uint32_t ply, int32_t score, move_word m,
                move_word best, const char* label, const split_point& r, int32_t total) {
  if (!par_enabled) return;
  char text[512];
  std::snprintf(text, sizeof text,
                "\n<distrib %s> alfa=%d,beta=%d,ply=%d,score=%d,move=%u,bestmove=%u,%s\n"
                "m_alfa=%d,m_beta=%d,totscore=%d\n"
                "ctl_thinking=%d,ctl_pondering=%d,ctl_stopnow=%d,ctl_force=%d\n",
                code, alpha, beta, int(ply), score, m, best, label ? label : "", r.m_alfa, r.m_beta, total,
                ctl_thinking, ctl_pondering, ctl_stopnow, ctl_force);
  log_error(text, 1);
}

}  // namespace

int split_alloc() {
  if (!split_table) {
    // Plain calloc, not the hash tables' zeroed huge pages: the search
    // writes only the upper plies' records and the first ply records of
    // their images, and pages never written take no memory.
    split_table = static_cast<split_point*>(std::calloc(PLY_RECORDS, sizeof(split_point)));
    if (!split_table) return -1;
    rep3_split_image = &split_table[0].rep3_image;
  }
  split_init();
  return 0;
}

void split_init() {
  // The images are most of each record: clearing them would write the whole
  // block on every call.
  constexpr size_t moves_end = offsetof(split_point, image);
  // The two clears rely on the member order of split_point: all before image, then iteration_depth
  // up to rep3_image. A member placed outside these ranges keeps its old value.
  constexpr size_t params = offsetof(split_point, iteration_depth);
  constexpr size_t params_end = offsetof(split_point, rep3_image);
  for (int q = 0; q < PLY_RECORDS; ++q) {
    char* r = reinterpret_cast<char*>(&split_table[q]);
    std::memset(r, 0, moves_end);
    std::memset(r + params, 0, params_end - params);
  }
  split_table[0].generation = 143;
  last_split_ply = 1;
  split_own_ply = 1;
}

void split_copy_position(position* dest, const position* pos, uint32_t ply) {
  std::memcpy(static_cast<void*>(dest), pos, POSITION_HEAD_BYTES);
  const uint32_t last = ply < uint32_t(PLY_RECORDS) ? ply : uint32_t(PLY_RECORDS - 1);
  std::memcpy(static_cast<void*>(&dest->ply[0]), &pos->ply[0], sizeof(ply_state) * (last + 1));
}

void split_open(uint32_t ply, move_list_block* lb, uint32_t probe, int32_t alpha, int32_t beta,
                const split_node_vars& vars, position* pos) {
  if (ply >= uint32_t(PLY_RECORDS)) return;
  ++search_stats.s_nodes;
  for (uint32_t q = ply; q <= last_ssplit_ply(); ++q) clear_transient(split_table[q]);
  if (ply == 1)
    for (uint32_t q = last_ssplit_ply() + 1; q <= 9 && q < uint32_t(PLY_RECORDS); ++q) split_table[q].active = 0;

  last_split_ply = int32_t(ply);
  split_point& r = split_table[ply];
  r.count = 0;
  r.finished = 0;
  r.abort = 0;
  r.abort_ply = 0;
  r.m_alfa = alpha;
  r.m_beta = beta;
  // The new number lets split_store_result turn away a result that belongs to an earlier node at
  // this ply.
  r.generation = ++split_table[0].generation;
  split_copy_position(&r.image, pos, ply);
  r.iteration_depth = iteration_depth;
  r.mtply = MTPLY;
  r.ssplit_at_open = SSPLIT;
  r.gtm = GTM;
  r.budget = {vars.budget, *vars.budget};
  r.ext = {vars.ext, *vars.ext};
  r.path_flags = {vars.path_flags, int32_t(*vars.path_flags)};
  r.ext_flags = {vars.ext_flags, int32_t(*vars.ext_flags)};
  r.node_type = {vars.node_type, int32_t(*vars.node_type)};

  // Up to GTM the picker is run dry here, so the whole list is known before the first move is
  // searched. Deeper plies start with count 0 and split_next_move adds moves one at a time.
  if (ply <= GTM) {
    for (;;) {
      const move_word m = next_move_top(lb, probe, pos);
      if (m == 0) break;
      append_move(r, m, alpha, beta, lb->pk.last_stage);
    }
    split_table[0].adist_moves += uint32_t(r.count);
  }
  r.active = 1;
}

move_word split_next_move(uint32_t ply, move_list_block* lb, uint32_t probe, int32_t alpha, int32_t beta,
                          position* pos) {
  if (ply >= uint32_t(PLY_RECORDS)) return 0;
  last_split_ply = int32_t(ply);
  ++split_table[0].lcl_moves;
  // The next move starts a fresh subtree. An abort mark left from the last one would make
  // split_check end nodes in it.
  for (uint32_t q = ply + 1; q <= last_ssplit_ply(); ++q) {
    split_point& d = split_table[q];
    d.active = 0;
    d.window_changed = 0;
    d.abort = 0;
    d.abort_ply = 0;
    d.owner_searched = 0;
    d.others_searched = 0;
    d.highest_taken = 0;
  }
  split_point& r = split_table[ply];
  refresh_vars(r);
  for (;;) {
    const move_word m = next_move_top(lb, probe, pos);
    if (m == 0) break;
    if (append_move(r, m, alpha, beta, lb->pk.last_stage)) break;
  }
  int32_t pick = -1;
  for (int32_t i = 0; i < r.count; ++i)
    if (r.entries[i].state == SM_WAITING || r.entries[i].state == SM_ELDEST) {
      pick = i;
      break;
    }
  // With nothing waiting, the owner takes over a move marked as another's, starting from the end
  // of the list.
  if (pick < 0)
    for (int32_t i = r.count - 1; i >= 0; --i)
      if (r.entries[i].state == SM_OTHER) {
        pick = i;
        break;
      }
  if (pick < 0) {
    --split_table[0].lcl_moves;
    lb->pk.last_stage = PICK_DONE;
    return 0;
  }
  split_move& e = r.entries[pick];
  e.alpha = alpha;
  e.beta = beta;
  e.state = SM_OWNER;
  if (pick > r.highest_taken) r.highest_taken = pick;
  // The picker may be further on than this move, for instance after split_open drew the whole
  // list, so the move's own stage is put back.
  lb->pk.last_stage = e.stage;
  return e.move;
}

// Closes the first entry without a searched score, but only if it is m. Its -32000 counts as
// finished, yet can never become the best move, since split_store_result asks for more than
// -32000.
void split_mark_first_done(uint32_t ply, move_word m) {
  if (ply >= uint32_t(PLY_RECORDS)) return;
  split_point& r = split_table[ply];
  if (r.count > 0 && r.entries[0].move == m) {
    r.entries[0].score = -32000;
    r.entries[0].state = SM_DONE;
    r.entries[0].result[0] = r.entries[0].result[1] = 0;
    ++r.finished;
  }
}

// Stores one result, then rebuilds the node's score by scanning the entries. Returns the highest
// counting score, held between alpha and beta, or -32767 when the record refuses the result or no
// entry counts. Generation 0 skips the check for a stale record. *best changes only if an entry
// beats alpha.
int32_t split_store_result(uint32_t ply, move_word m, move_word* best, int32_t score, int32_t alpha, int32_t beta,
                           int32_t generation, int32_t result_word, int32_t beta_lowered, const char* label) {
  if (ply >= uint32_t(PLY_RECORDS)) return -32767;
  split_point& r = split_table[ply];
  if (generation != 0 && (!r.active || r.abort || r.generation != generation)) return -32767;
  if (r.count == 0) return -32767;

  int32_t T = -32767, B = -32000;
  bool met = false;
  auto fold = [&](const split_move& e) {
    if (e.state != SM_DONE || is_no_score(e.score) || e.result[0] != 0) return;
    // The score is clamped, but the best move goes by raw score. With alpha 10 and beta 50, scores
    // 30 and 70 count as 30 and 50, and the move with 70 is best. On a tie the earlier entry
    // stays.
    int32_t c = e.score < alpha ? alpha : e.score > beta ? beta : e.score;
    if (c > T) T = c;
    if (e.score > alpha && e.score > B) {
      *best = e.move;
      B = e.score;
    }
  };
  const int32_t end = r.count;
  for (int32_t i = 0; i < end; ++i) {
    split_move& e = r.entries[i];
    if (e.move == m) {
      if (met) {
        diagnostic("000", alpha, beta, ply, score, m, *best, label, r, T);
        fold(e);
        continue;
      }
      met = true;
      if (e.state != SM_DONE) ++r.finished;
      e.score = score;
      e.state = SM_DONE;
      e.result[0] = result_word;
      e.result[1] = beta_lowered;
      fold(e);
      if (beta <= alpha) diagnostic("001", alpha, beta, ply, score, m, *best, label, r, T);
      if (r.m_beta <= r.m_alfa) diagnostic("002", alpha, beta, ply, score, m, *best, label, r, T);
      // T covers the entries up to this one. The shared alpha must stay below the shared beta:
      // with m_beta 50, a T of 30 gives m_alfa 30, but a T of 50 gives 48.
      if (T > r.m_alfa && result_word == 0) {
        r.m_alfa = T < r.m_beta ? T : r.m_beta - 2;
        r.window_changed = 1;
      }
      if (alpha > r.m_alfa) {
        r.m_alfa = alpha < r.m_beta - 1 ? alpha : r.m_beta - 2;
        r.window_changed = 1;
      }
      if (!beta_lowered && beta > r.m_beta) diagnostic("005", alpha, beta, ply, score, m, *best, label, r, T);
      // A beta flagged as lowered is not taken over. Otherwise m_beta drops to it but stays at
      // least 2 above m_alfa: with m_alfa 30, beta 40 gives 40 and beta 31 gives 32.
      if (beta < r.m_beta && !beta_lowered) r.m_beta = r.m_alfa + 1 < beta ? beta : r.m_alfa + 2;
      if (beta <= alpha) diagnostic("006", alpha, beta, ply, score, m, *best, label, r, T);
      if (r.m_beta <= r.m_alfa) diagnostic("007", alpha, beta, ply, score, m, *best, label, r, T);
      continue;
    }
    // Once the stored move has been found, the scan ends after the last entry the owner has taken.
    if (met && i > r.highest_taken) break;
    fold(e);
  }
  return T;
}

// Marks this ply's record and the deeper ones with the ply of the cut. After a cut at ply 3 under
// an open ply 3, split_check answers 3 at ply 3 and 2 at ply 5.
void split_abandon_deeper(uint32_t ply) {
  if (!par_enabled || split_own_ply >= 2 || ply <= 1 || ply > SSPLIT) return;
  for (uint32_t q = ply; q <= last_ssplit_ply(); ++q) {
    split_table[q].abort = 1;
    split_table[q].abort_ply = int32_t(ply);
  }
}

// The owner opens and clears every deeper record itself before any node
// below runs, so in one process the answer is always 0.
int split_check(uint32_t ply) {
  // A node deeper than the last split point in use is judged by that split point's record.
  const uint32_t s = ply < uint32_t(last_split_ply) ? ply : uint32_t(last_split_ply);
  if (s >= uint32_t(PLY_RECORDS)) return 0;
  const split_point& r = split_table[s];
  if (!r.abort) return 0;
  return r.abort_ply == int32_t(ply) ? 3 : 2;
}

void split_check_helper() {}

bool split_ends_on_entry(uint32_t ply, int32_t beta, int32_t* result) {
  if (split_check(ply) != 0) {
    pv_mark(ply, PV_END_SPLIT_CUT, 0, 0);
    *result = beta;
    return true;
  }
  split_check_helper();
  if (ctl_split_abort) {
    *result = NO_SCORE;
    return true;
  }
  return false;
}

int split_find_better(uint32_t ply, move_word* best, int32_t alpha, int32_t, int32_t) {
  if (ply >= uint32_t(PLY_RECORDS)) return 0;
  const split_point& r = split_table[ply];
  int found = 0;
  for (int32_t i = 0; i < r.count; ++i) {
    const split_move& e = r.entries[i];
    // The null move is passed over because it cannot be a node's best move.
    if (e.stage == PICK_NULL || e.state != SM_DONE || is_no_score(e.score) || e.score <= alpha) continue;
    *best = e.move;
    found = 1;
  }
  return found;
}

void split_reset() {
  // Record 0 is left out, so the generation numbers keep rising across a reset.
  for (int q = 1; q <= 9; ++q) clear_transient(split_table[q]);
}

void split_set_ssplit() { split_table[0].ssplit = SSPLIT; }
