// The one-ply root line.
#include "search/one_ply.h"

#include "board/make.h"
#include "board/repetition.h"
#include "engine/logs.h"
#include "movegen/attacks.h"
#include "movegen/legality.h"
#include "movegen/see.h"
#include "search/frame.h"
#include "search/iteration.h"
#include "search/quiescence.h"
#include "search/transposition.h"

namespace {

// The depth of a one-ply search counted in the first iteration's budget:
// stored with it, the root's entry never ends or narrows that iteration's
// root (its depth is below the root's), it only names the first move.
constexpr int32_t ONE_PLY_BUDGET = -int32_t(FIRST_ITERATION_DEPTH - 1) * PLY_UNIT;

// The score of the move just made, from the view of the side that made it.
int32_t reply_score(int32_t alpha, position* pos) {
  // The quiescence search sees a mate but not a stalemate: a winning side
  // on a nearly empty clock would stalemate at one ply.
  if (legal_moves(pos, nullptr, 0) == 0) return is_in_check(pos) ? -mated_score(pos->crntply) : 0;
  return -Quiescence(-ROOT_BETA, -alpha, 0, NT_PV, 1, pos);
}

}  // namespace

int32_t search_one_ply(position* pos) {
  iteration_depth = FIRST_ITERATION_DEPTH;
  pos->crntply = 1;
  prepare_rep3table(pos);
  ply_state& ps = pos->ply[1];
  ps.node_kind = 0;
  ps.TrgtK.ready = 0;
  ps.btbat.ready = 0;
  move_word moves[LEGAL_MOVES_MAX];
  const int n = legal_moves(pos, moves, LEGAL_MOVES_MAX);
  compute_check_state(1, pos);
  build_attack_maps(pos);

  int32_t best = ROOT_ALPHA;
  move_word best_move = 0;
  for (int i = 0; i < n && i < LEGAL_MOVES_MAX; ++i) {
    const move_word m = moves[i];
    const uint32_t k = move_kind_of(m);
    ps.see_value = see(m, pos);
    make_table[k](m, pos);
    const int32_t v = reply_score(best, pos);
    unmake_table[k](m, pos);
    if (v > best || !best_move) {
      best = v > best ? v : best;
      best_move = m;
    }
  }

  if (!best_move) return best;
  pv_table[1][1] = best_move;
  pv_table[1][2] = 0;
  uint32_t res = 0;
  ht_entry* e = ht_probe(NT_PV, &res, ONE_PLY_BUDGET, pos);
  ht_store(res & ~HT_R_NO_BEST, e, best, best_move, NT_PV, ROOT_ALPHA, ROOT_BETA, ONE_PLY_BUDGET, pos);
  accept_root_line(1, best);
  log_move(saved_pv_table[1][1]);
  return best;
}
