// Search-time tablebase probe: the table look-up of the live position and
// the score built from it and the verification search.
#include "egtb/probe_search.h"

#include <cmath>
#include <cstdlib>

#include "board/bits.h"
#include "board/move.h"
#include "egtb/egtb.h"
#include "egtb/verify_search.h"
#include "engine/control.h"
#include "search/frame.h"

// Decides whether the live position gets a table look-up and turns the answer into a score. A
// look-up takes two calls of egtb_probe_board on the same position: phase 0 finds the table and
// stores the en-passant square, phase 1 uses that preparation up. Mate windows and
// egtb_force_exact take the score straight from the table; other windows run egtb_verify_search
// first and shift its value by the table's verdict.
int egtb_force_exact = 0;

namespace {

int probe_ep_square = TB_NO_EP;
bool probe_prepared = false;

constexpr int STOPPED = 32767;

bool stopped_now() { return ctl_stopnow != 0 || ctl_time_elapsed != 0; }

}  // namespace

double egtb_distance_bonus(int m) {
  if (m <= 25) return 400.0 + 0.35 * double(25 - m) * double(25 - m);
  if (m <= 55) {
    const double x = (double(m) - 25.0) / 12.89575;
    return 200.0 + 200.0 * std::exp(-(x * x) / 2.0);
  }
  // The curve's value at m = 55, 200 + 200 * exp(-2.706), so the bonus runs on level from there.
  return 213.36140408349954;
}

int egtb_exact_score(int n, uint32_t ply) {
  // Mate in 3 at ply 4 gives 32000 - 6 - 4 = 31990; being mated in 3 there gives -31990.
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
    // A negative number means the table holds the material with colours exchanged, so the side to
    // move flips too.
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
  // The width limit puts both bounds on the same side of 0: 31950 and 31951 qualify, -31950 and
  // 31950 do not.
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
  const int lo = alpha > -31401 ? alpha - 600 : -32000;
  const int hi = beta < 31401 ? beta + 600 : 32000;
  const int v = egtb_verify_search(lo, hi, d, pos);
  if (std::abs(v) == STOPPED) return 0;
  if (v < alpha - 599 || v > beta + 599) {
    *out = v;
    return 0;
  }
  // The verification search moved the live ply's lists: prepare again.
  if (!egtb_probe_board(out, 0, pos)) return 0;
  int n = 0;
  if (!egtb_probe_board(&n, 1, pos)) return 0;
  if (n == 0) {
    // A draw keeps a sixth of v plus the ply unless v is already smaller: at ply 10, 600 becomes
    // 110 and 6 stays 6.
    if (v > 0) *out = v < v / 6 + int(p) ? v : v / 6 + int(p);
    else if (v < 0) *out = v > v / 6 - int(p) ? v : v / 6 - int(p);
    else *out = 0;
    return 1;
  }
  const double bonus = egtb_distance_bonus(std::abs(n));
  *out = int(n > 0 ? double(v) + bonus : double(v) - bonus);
  return 1;
}
