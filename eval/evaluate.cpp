// The evaluation driver: a fixed sequence of terms summed from White's point
// of view on the half scale, two lazy exits whose margin adapts, the exits of
// special endings, the opposite-bishops scaling and the fifty-move scaling.
#include "eval/evaluate.h"

#include <bit>

#include "eval/pawn_hash.h"
#include "eval/side_view.h"
#include "eval/terms.h"
#include "search/frame.h"

// Not reset by evaluate, which only raises it, so one quiet position with a large late swing
// widens both lazy margins for the calls that follow.
int lps = LPS_START;

namespace {

inline int signed_for(const position* pos, int x) { return pos->stm == WHT ? x : -x; }

// Each return path of evaluate passes through here, directly or by way of fifty_move_scale; with 3
// or less remaining the saved count is left as it was.
inline void refresh_fifty(position* pos) {
  if (eval_remaining(pos) > 3) pos->fifty_saved = pos->fifty_count;
}

// Computed in double precision in this order; 400 at a count of 40 gives
// 246, not 247.
inline int fifty_scaled(int score, const position* pos) {
  const int count = pos->fifty_count > pos->fifty_saved ? pos->fifty_count : pos->fifty_saved;
  // Callers let in only counts above 30, so the divisor is at least 1: a count of 31 gives a
  // factor of 1.0, 40 gives 0.6175.
  return int(score * (0.425 / (count - 30) + 0.575));
}

}  // namespace

// Shrinks a White-view half-scale score by piece totals and passed pawns. With no passers, 100
// becomes 50 when both totals are 600 and 80 when both are 1200. Unequal totals leave it alone.
int eval_opposite_bishops(const position* pos, int s) {
  const pht_entry& e = pos->pawn_entry;
  const int np_w = std::popcount(unsigned(e.passW)), np_b = std::popcount(unsigned(e.passB));
  const int w = pos->all_w_pcs, b = pos->all_b_pcs;
  if ((np_w == 0 && np_b == 0) || (np_w == np_b && !(e.outpass & 3))) {
    if (w == 600) return b == 600 ? s / 2 : s;
    if (w == b) {
      if (w <= 1500) return s * 80 / 100;
      if (w <= 2100) return s * 90 / 100;
    }
    return s;
  }
  // Only positions with a passed pawn get this far, and the cut is milder: at 600 each, 100 goes
  // to 70 and then 63.
  if (np_w - np_b <= 1 && np_b - np_w <= 1) {
    if (w == 600) return b == 600 ? (s * 70 / 100) * 90 / 100 : s;
    if (w == b && w <= 1500) return s * 90 / 100;
  }
  return s;
}

int fifty_move_scale(int score, int flag, position* pos) {
  refresh_fifty(pos);
  if (pos->fifty_count <= 30 || flag || eval_remaining(pos) > 4) return score;
  return fifty_scaled(score, pos);
}

int evaluate(int alpha, int beta, position* pos) {
  const uint32_t flags = pos->pflg;

  if (flags & (F_opening | F_middle)) {
    const int s = signed_for(pos, pos->material);
    // The floor of 500 holds until lps passes 250; an lps of 300 gives 600.
    const int m = 2 * lps > 500 ? 2 * lps : 500;
    if (s < alpha - m) {
      ++search_stats.ev_fast;
      // With flag 1 the score comes back unchanged, so this call only refreshes fifty_saved.
      return fifty_move_scale(alpha, 1, pos);
    }
    if (s > beta + m) {
      ++search_stats.ev_fast;
      refresh_fifty(pos);
      return beta;
    }
  }
  ++search_stats.ev_true;

  int draw_code = 0;
  if ((pos->all_w_pcs < 900 && pos->all_b_pcs < 900) ||
      (pos->all_w_pcs == 1200 && pos->all_b_pcs == 1200 && !(pos->brdG[WHT] | pos->brdG[BLK]))) {
    int exact = 0;
    // A positive code, -3 or -4 makes the exact score final. Codes -1 and -2 only bar one side
    // from a plus, which is applied near the end, so any nonzero code also closes the second lazy
    // exit.
    draw_code = eval_draw_patterns(&exact, pos);
    if (draw_code > 0 || draw_code == -3 || draw_code == -4) return fifty_move_scale(signed_for(pos, exact), 1, pos);
  }

  int S = eval_material(pos);

  if (!(pos->brdP[WHT] | pos->brdP[BLK])) return fifty_move_scale(signed_for(pos, 2 * (eval_pawnless(pos) + S)), 1, pos);

  uint32_t slot;
  if (pht_probe(pos, &slot)) {
    ++search_stats.pht_hit;
    S += pos->pawn_entry.pscore;
  } else {
    S += eval_pawn_structure(slot, pos);
  }

  if (pos->pawn_entry.passW | pos->pawn_entry.passB) S += eval_passer_sum(pos) * passed_pawn_pct / 100;
  S += eval_candidates(pos);
  S += eval_trapped_bishops(pos);
  S += eval_development(pos);

  // These defaults must precede the shelter term, which may shift eval_ksq and fills king_danger.
  // In an ending it is skipped, and the king attack then reads the zeros.
  pos->eval_ksq[WHT] = pos->ksq[WHT];
  pos->eval_ksq[BLK] = pos->ksq[BLK];
  pos->king_danger[WHT] = 0;
  pos->king_danger[BLK] = 0;
  if (!(flags & F_ending)) S += eval_king_shelter(pos);

  if (draw_code == 0) {
    const int s = signed_for(pos, S);
    const int m = lps < 200 ? lps : 200;
    // S is on the half scale, hence the doubling: with s 175 and a margin of 125, a beta of 100 or
    // less is returned.
    if (beta <= 2 * (s - m)) {
      ++search_stats.ev_fast;
      refresh_fifty(pos);
      return beta;
    }
    if (alpha >= 2 * (s + m)) {
      ++search_stats.ev_fast;
      return fifty_move_scale(alpha, 1, pos);
    }
  }
  const int s_lazy = S;

  pawn_maps maps;
  eval_pawn_maps(pos, &maps);
  S += eval_king_squares(pos);
  int attack[2] = {0, 0};
  S += eval_pieces(pos, &maps, attack);
  S += eval_king_attack(pos, attack[WHT], attack[BLK]);

  // Measured before the bishop scaling and the draw caps, so lps tracks only the terms the second
  // exit skips.
  const int change = S > s_lazy ? S - s_lazy : s_lazy - S;
  if (change > lps) lps = change;

  if (pos->all_w_pcs <= 2200 && pos->all_b_pcs <= 2200 && popcount(pos->brdG[WHT]) == 1 &&
      popcount(pos->brdG[BLK]) == 1 &&
      !(pos->brdG[WHT] & side::DARK_SQUARES) != !(pos->brdG[BLK] & side::DARK_SQUARES))
    S = eval_opposite_bishops(pos, S);

  if (draw_code == -1 && S > 0) S = 0;
  if (draw_code == -2 && S < 0) S = 0;
  // Added after the draw caps, so it can move a capped score off 0.
  if (flags & F_ending) S += eval_rook_pawn_ending(pos);

  int R = signed_for(pos, 2 * S);
  refresh_fifty(pos);
  if (pos->fifty_count > 30 && eval_remaining(pos) <= 4) R = fifty_scaled(R, pos);
  return R;
}
