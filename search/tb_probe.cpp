// Search-time tablebase probe and its verification search.
#include "search/tb_probe.h"

#include <cmath>
#include <cstdlib>

#include "board/bits.h"
#include "board/move.h"
#include "egtb/egtb.h"
#include "engine/control.h"
#include "engine/input_hook.h"
#include "eval/evaluate.h"
#include "movegen/movegen.h"
#include "search/clock_poll.h"
#include "search/frame.h"

// Answers a search node from the endgame tables when few enough men are left. egtb_probe_search
// filters out unsuitable nodes, prepares the probe, and then either turns the table's distance
// directly into a score or blends it with the value of a small verification search. That search
// plays on the live position and overwrites its move lists, so the probe must be prepared again
// afterwards. A stop travels up as 32767 of either sign and ends in no answer.
int egtb_force_exact = 0;

namespace {

int probe_ep_square = TB_NO_EP;
bool probe_prepared = false;

constexpr int STOPPED = 32767;
constexpr uint32_t VERIFY_QUIESCE_LIMIT = 45;

bool stopped_now() { return ctl_stopnow != 0 || ctl_time_elapsed != 0; }

void fresh_node(position* pos) {
  // The counts are zeroed first, so a list the generator does not fill reads as empty in
  // search_lists.
  ply_state& ps = pos->ply[pos->crntply];
  ps.lists.rdCP1 = ps.lists.cntCP1 = ps.lists.rdCP2 = ps.lists.cntCP2 = 0;
  ps.lists.rdNCP = ps.lists.cntNCP = 0;
  ps.btbat.ready = 0;
  ps.incheck = 0;
  build_attack_maps(pos);
  compute_check_state(1, pos);
}

// Searches every generated move of the lists in order: CP1, CP2, NCP.
template <typename Child>
int search_lists(int alpha, int beta, bool in_check, bool captures_only, position* pos, Child child, bool* searched) {
  ply_state& ps = pos->ply[pos->crntply];
  move_list_block& lb = ps.lists;
  const int counts[3] = {lb.cntCP1, captures_only ? 0 : lb.cntCP2, captures_only ? 0 : lb.cntNCP};
  const uint64_t* lists[3] = {lb.CP1, lb.CP2, lb.NCP};
  for (int l = 0; l < 3; ++l) {
    for (int i = 0; i < counts[l]; ++i) {
      const move_word m = entry_move(lists[l][i]);
      if (m == 0) continue;
      if (!in_check && !is_legal_generated(m, pos)) continue;
      const uint32_t k = move_kind_of(m);
      make_table[k](m, pos);
      const int v = child(alpha, beta, pos);
      unmake_table[k](m, pos);
      // Tested after the unmake, so the position is restored even when stopping; abs is needed
      // because each level negates the value.
      if (std::abs(v) == STOPPED) return STOPPED;
      if (v >= beta) return beta;
      *searched = true;
      if (v > alpha) alpha = v;
    }
  }
  return alpha;
}

}  // namespace

// Falls with the distance m and has no jumps: 618.75 at 0, 400 at 25, then a bell curve down to
// about 213.36 at 55, which the constant continues.
double egtb_distance_bonus(int m) {
  if (m <= 25) return 400.0 + 0.35 * double(25 - m) * double(25 - m);
  if (m <= 55) {
    const double x = (double(m) - 25.0) / 12.89575;
    return 200.0 + 200.0 * std::exp(-(x * x) / 2.0);
  }
  return 213.36140408349954;
}

// Quick wins and late losses score higher: at ply 5, n = 3 gives 31989 and n = -3 gives -31989.
int egtb_exact_score(int n, uint32_t ply) {
  if (n > 0) return 32000 - 2 * n - int(ply);
  if (n < 0) return -32000 - 2 * n + int(ply);
  return 0;
}

int egtb_probe_board(int* out, int phase, position* pos) {
  if (phase == 0) {
    probe_prepared = false;
    int32_t *white, *black;
    tb_counters counts;
    egtb_build_lists(&white, &black, counts, pos);
    int table = tbkit_find_table(counts);
    if (table == 0) return 0;
    int side = int(pos->stm);
    // A negative number means the table with the colours exchanged, so the side to move is flipped
    // too.
    if (table < 0) {
      table = -table;
      side ^= 1;
    }
    if (!tbkit_file_present(table, side)) return 0;
    probe_ep_square = egtb_ep_square(pos);
    probe_prepared = true;
    return 1;
  }
  if (!probe_prepared) return 0;
  probe_prepared = false;  // each preparation allows one probe
  int n = 0;
  if (egtb_probe_moves(pos, probe_ep_square, &n) != TB_ANSWERED) return 0;
  *out = n;
  return 1;
}

int egtb_verify_search(int alpha, int beta, int depth, position* pos) {
  const uint32_t p = pos->crntply;
  ply_state& ps = pos->ply[p];
  ps.lists.cntNCP = ps.lists.rdNCP = 0;
  if ((++search_stats.mid_nodes & 0xff) == 0 && poll_clock(0) == 1) handle_input();
  if (stopped_now()) return STOPPED;
  fresh_node(pos);
  const bool in_check = ps.incheck != 0;
  if (in_check) {
    gen_evasions(0, pos);
  } else {
    gen_captures(0, 0, pos);
    gen_quiet_full(pos);
  }
  if (p > max_ply || p + 1 >= uint32_t(PLY_RECORDS) - 1) return evaluate(-32000, 32000, pos);
  bool searched = false;
  const int r = search_lists(alpha, beta, in_check, false, pos,
                             [depth](int a, int b, position* q) {
                               // Depth 2 gives three full-width plies (2, 1, 0) before quiescence
                               // takes over.
                               if (depth == 0) return -egtb_verify_quiesce(-b, -a, q);
                               return -egtb_verify_search(-b, -a, depth < 0 ? 0 : depth - 1, q);
                             },
                             &searched);
  if (r == STOPPED || r >= beta || searched) return r;
  return in_check ? mated_score(p) : 0;
}

int egtb_verify_quiesce(int alpha, int beta, position* pos) {
  const uint32_t p = pos->crntply;
  ply_state& ps = pos->ply[p];
  ps.lists.cntNCP = ps.lists.rdNCP = 0;
  if ((++search_stats.qsce_nodes & 0x3ff) == 0 && poll_clock(0) == 1) handle_input();
  if (stopped_now()) return STOPPED;
  fresh_node(pos);
  const int stand = evaluate(-32000, 32000, pos);
  if (p > VERIFY_QUIESCE_LIMIT) return stand;
  const bool in_check = ps.incheck != 0;
  if (in_check) {
    gen_evasions(0, pos);
  } else {
    // Too far below alpha for captures to be tried: alpha 2500 with a stand of 500 returns 500.
    if (alpha - stand > 1999) return stand;
    if (stand >= beta) return beta;
    gen_captures(0, 0, pos);
  }
  bool searched = false;
  const int r = search_lists(alpha, beta, in_check, !in_check, pos,
                             [](int a, int b, position* q) { return -egtb_verify_quiesce(-b, -a, q); }, &searched);
  if (r == STOPPED || r >= beta || searched) return r;
  return in_check ? mated_score(p) : stand;
}

int egtb_probe_search(int* out, int flag, int alpha, int beta, position* pos) {
  if (!egtb_enabled || stopped_now()) return 0;
  const uint32_t p = pos->crntply;
  if (p == 0) return 0;
  if (flag == 0 && !(pos->ply[p - 1].move & MV_TACTICAL)) return 0;
  if (int32_t(iteration_depth) - int32_t(p) <= 0 && !egtb_force_exact) return 0;
  const int men = popcount(pos->brd);
  if (men <= 2 || men > egtb_max_pieces) return 0;
  ++search_stats.egtb_tries;
  if (!egtb_probe_board(out, 0, pos)) return 0;
  ++search_stats.egtb_probes;

  const int width = beta - alpha;
  // The exact score is used when both bounds lie in the mate range on the same side, such as 31950
  // and 31960; the width test rules out a window from -32000 to 32000.
  if (egtb_force_exact ||
      (std::abs(alpha) > 31900 && std::abs(beta) > 31900 && width >= -31899 && width <= 31899)) {
    ++search_stats.egtb_exact;
    int n = 0;
    if (!egtb_probe_board(&n, 1, pos)) return 0;
    *out = egtb_exact_score(n, p);
    return 1;
  }

  ++search_stats.egtb_search;
  int d = int(iteration_depth) - int(p);
  if (d <= 1) d = 2;
  // The window is widened by 600 on both sides within 32000: 100 to 101 becomes -500 to 701.
  const int lo = alpha > -31401 ? alpha - 600 : -32000;
  const int hi = beta < 31401 ? beta + 600 : 32000;
  const int v = egtb_verify_search(lo, hi, d, pos);
  if (std::abs(v) == STOPPED) return 0;
  // A value at the widened edge is only a bound, so it is not blended with the table result.
  if (v < alpha - 599 || v > beta + 599) {
    *out = v;
    return 0;
  }
  // The verification search moved the live ply's lists: prepare again.
  if (!egtb_probe_board(out, 0, pos)) return 0;
  int n = 0;
  if (!egtb_probe_board(&n, 1, pos)) return 0;
  // A table draw pulls v towards zero, but never past v itself: at ply 10, 600 becomes 110 and 6
  // stays 6.
  if (n == 0) {
    if (v > 0) *out = v < v / 6 + int(p) ? v : v / 6 + int(p);
    else if (v < 0) *out = v > v / 6 - int(p) ? v : v / 6 - int(p);
    else *out = 0;
    return 1;
  }
  const double bonus = egtb_distance_bonus(std::abs(n));
  *out = int(n > 0 ? double(v) + bonus : double(v) - bonus);
  return 1;
}
