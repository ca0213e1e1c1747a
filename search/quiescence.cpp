// Quiescence search.
#include "search/quiescence.h"

#include "board/move.h"
#include "engine/logs.h"
#include "engine/startup.h"
#include "eval/evaluate.h"
#include "eval/phase.h"
#include "movegen/attacks.h"
#include "movegen/quiescence_lists.h"
#include "search/fifty_move.h"
#include "search/frame.h"
#include "search/pickers.h"
#include "search/split.h"

namespace {

// Bit 0 lies on the eighth rank, so rank 7 is bits 8..15 and rank 2 is bits 48..55.
constexpr bitboard WHITE_SEVENTH = 0x000000000000ff00ull;  // a7..h7
constexpr bitboard BLACK_SECOND = 0x00ff000000000000ull;   // a2..h2

inline bool pawn_near_promotion(const position* pos) {
  return (pos->brdP[WHT] & WHITE_SEVENTH) || (pos->brdP[BLK] & BLACK_SECOND);
}

inline void count_leaf(uint32_t ply) {
  ++search_stats.qsce_leaves;
  search_stats.qsce_leaf_plies += ply - 1;
}


}  // namespace

int32_t quiescence_move_limit(int32_t budget) {
  // With max_ply 20 and a budget of two plies the limit is 22, unless MAX_MAKE_PLY is lower.
  const int32_t formula = int32_t(max_ply) + budget / PLY_UNIT;
  return min32(formula, int32_t(MAX_MAKE_PLY));
}

int32_t Quiescence(int32_t alpha, int32_t beta, int32_t budget, uint32_t node_type, int checks, position* pos) {
  if (par_enabled) {
    split_check_helper();
    // NO_SCORE is no value to compare or store; the callers below test for it and pass it up.
    if (ctl_split_abort) return NO_SCORE;
  }
  const uint32_t ply = pos->crntply;
  pv_table[ply][ply] = 0;  // a draw ends the line here too
  if ((pos->pflg & F_rep_draw) || fifty_move_draw(pos)) return 0;

  ply_state& ps = pos->ply[ply];
  move_list_block& lb = ps.lists;
  move_picker& pk = lb.pk;

  ++search_stats.qsce_nodes;
  ps.node_kind = 2;
  pk.remaining = 0;
  pk.alpha = alpha;
  pk.beta = beta;
  // The ply record is reused by sibling nodes, so without this reset the picker would go on
  // reading the lists of an earlier one.
  pk.captures_generated = 0;
  pk.qs_sure_gain = 0;
  pk.qs_checks = checks;
  ps.TrgtK.ready = 0;
  ps.btbat.ready = 0;
  trgtk_record tk{};

  const int in_check = is_in_check(pos);
  int32_t best, stand = 0, alpha1;
  bool at_limit = false;
  bool stand_refused = false;  // passing loses: the stand pat is no score
  int searched = 0;

  if (in_check) {
    compute_check_state(0, pos);
    build_attack_maps(pos);
    // In check there is no stand pat: the score starts at mate and an evasion has to raise it.
    best = mated_score(ply);
    pk.static_eval = best;
    alpha1 = alpha;
  } else {
    update_game_phase(pos);
    // For alpha 100 the lower limit is -501, just under the -499 that the far-below-alpha test
    // further down compares with.
    const int32_t lower = alpha < -31399 ? -32000 : alpha - 601;
    stand = evaluate(lower, beta, pos);
    pk.static_eval = stand;
    best = stand;

    // Right after evading a check from the main search: a stand pat far
    // above beta counts only when passing does not lose.
    const ply_state& parent = pos->ply[ply - 1];
    // The null-move child sees a parent of node_kind 2, so this check does not repeat itself down
    // the line.
    if (stand > beta + 49 && parent.incheck && parent.node_kind == 1 && ply <= MAX_MAKE_PLY) {
      const move_word null = NULL_MOVE | (pos->stm << 18);
      make_table[NULL_MOVE](null, pos);
      const int32_t v = -Quiescence(-beta, -alpha, budget, node_type, 0, pos);
      unmake_table[NULL_MOVE](null, pos);
      if (ctl_split_abort) return NO_SCORE;
      if (v <= alpha) {
        best = mated_score(ply);
        stand_refused = true;
      }
    }

    if (best > alpha) {
      if (best >= beta) {
        ++search_stats.cut_qsce;
        count_leaf(ply);
        return best;
      }
      alpha1 = best;
    } else {
      alpha1 = alpha;
    }

    const uint32_t s = pos->stm, o = s ^ 1;
    build_side_attacks(s, pos);
    const btbat_maps& bt = ps.btbat;
    const bool near_promotion = pawn_near_promotion(pos);
    // Nothing can be captured and no pawn is about to promote, so the node ends before the other
    // side's attacks are built.
    if (!(pos->brdBC[o] & bt.atkBC[s]) && !near_promotion) {
      count_leaf(ply);
      // A refused stand pat is only a bound below alpha, never a mate.
      return stand_refused ? alpha1 : best;
    }
    // With alpha1 at 100 this needs a stand pat of -500 or less.
    if (!near_promotion && stand < alpha1 - 599 && !((pos->brdH[o] | pos->brdW[o]) & bt.atkBC[s])) return alpha1;

    build_side_attacks(o, pos);
    compute_check_state(0, pos);
  }

  if (int32_t(ply) > quiescence_move_limit(budget)) {
    if (!in_check) {
      if (best == mated_score(ply) || best == -mated_score(ply)) best = alpha1;
    } else {
      log_error("Warning: Quiescence() - przekroczenie glebokosci.\n", 0);
      // No evasion was tried, so this is no mate: the window's lower bound.
      best = alpha1;
    }
    at_limit = true;
  }

  if (!at_limit) {
    // The gain test keeps this starting value even as alpha1 rises. With stand 0 and alpha0 150, a
    // move gaining 100 is skipped unless it gives check.
    const int32_t alpha0 = alpha1;
    for (;;) {
      const move_word m = next_move_quiescence(&lb, &tk, in_check, pos);
      if (m == 0) break;
      ++search_stats.qsce_move_tries;
      const uint32_t k = move_kind_of(m);
      if (!in_check && stand + kind_gain[k] < alpha0 && !(m & MV_CHECK)) {
        ++search_stats.fut_qsce_moves;
        continue;
      }
      ++searched;
      make_table[k](m, pos);
      // Checks are passed as 0, so quiet checks are tried at the first quiescence ply alone.
      const int32_t v = -Quiescence(-beta, -alpha1, budget, node_type, 0, pos);
      unmake_table[k](m, pos);
      // Tested after the unmake, so the board is restored even when the result is thrown away.
      if (ctl_split_abort || is_no_score(v)) return NO_SCORE;
      best = max32(best, v);
      if (v >= beta) {
        ++search_stats.cut_qsce;
        return best;
      }
      if (v > alpha1) alpha1 = v;
    }
  }

  if (searched == 0) {
    count_leaf(ply);
    // In check no move is skipped by the gain test, so none searched means there was no evasion:
    // mate. At the limit none was tried, hence the second condition.
    if (in_check && !at_limit) return mated_score(ply);
  }
  // The result stays within alpha1 and beta: with alpha1 10 and best -40 it is 10.
  return min32(beta, max32(best, alpha1));
}
