/*
 * Turns the result word of a table probe into a decision for the node. A hit of cut grade is
 * tested against alpha and beta and may end the node at once; a hit of narrowing grade moves
 * alpha1 and beta1 towards the stored score. The caller has to fill the window beforehand, because
 * only what changes is written.
 */
#include "search/node_table.h"

#include <cstdlib>

#include "board/move.h"
#include "search/frame.h"

namespace {
}  // namespace

void pv_mark(uint32_t ply, uint32_t a, uint32_t b, uint32_t c) {
  if (ply >= uint32_t(PV_SIZE)) return;
  uint32_t* row = pv_table[ply];
  row[ply] = a;
  // On the last row there is room for the first word alone, so the others are dropped.
  if (ply + 1 < uint32_t(PV_SIZE)) row[ply + 1] = b;
  if (ply + 2 < uint32_t(PV_SIZE)) row[ply + 2] = c;
}

void drop_claim(uint32_t result, ht_entry* e) {
  if ((result & HT_R_CLAIMED) && e) ht_set_flags(e, uint16_t(ht_flags(e) & ~HT_INUSE));
}

table_use use_table_entry(uint32_t res, ht_entry* entry, uint32_t path_flags, uint32_t ply, int32_t alpha,
                          int32_t beta, int32_t exact_margin_base, table_window* w, int32_t* cut_value) {
  int32_t& alpha1 = w->alpha1;
  int32_t& beta1 = w->beta1;
  if (res & HT_R_CUT) {
    ++search_stats.ht_cut_tries;
    const int32_t s = ht_score(entry);
    const uint16_t bound = ht_flags(entry) & (HT_UPPER | HT_LOWER | HT_EXACT);
    bool cut = false;
    if ((bound & HT_LOWER) && s >= beta) {
      cut = true;
      *cut_value = beta;
    } else if ((bound & HT_UPPER) && s <= alpha) {
      cut = true;
      *cut_value = alpha;
    } else if (bound & HT_EXACT) {
      cut = true;
      *cut_value = s;
    }
    if (cut) {
      ++search_stats.cut_ht;
      drop_claim(res, entry);
      if (res & HT_R_MARK) pv_mark(ply, ht_move_field(entry), MARK_HT, 0);
      return TABLE_CUT;
    }
    // Window 10..50 with a lower bound of 30 becomes 30..50; scores outside the window have
    // returned above.
    if ((bound & HT_LOWER) && s > alpha) alpha1 = s;
    if ((bound & HT_UPPER) && s < beta) beta1 = s;
    return TABLE_BOUNDED;
  }
  if (!(res & HT_R_NARROW) || (path_flags & PF_NARROW)) return TABLE_NONE;

  const int32_t s = ht_score(entry);
  const uint16_t bound = ht_flags(entry) & (HT_UPPER | HT_LOWER | HT_EXACT);
  auto lower_at_or_above_beta = [&] {
    // Window 10..50 becomes 48..50; one of width 2 or less stays as it is.
    if (alpha < beta - 1 && beta - 2 != alpha) {
      alpha1 = beta - 2;
      w->alpha_raised = true;
    }
  };
  auto upper_at_or_below_alpha = [&] {
    // The mirror case: 10..50 becomes 10..12.
    const int32_t t = min32(beta, alpha + 2);
    if (t != beta) {
      beta1 = t;
      w->beta_lowered = true;
    }
  };
  if (bound & HT_LOWER) {
    if (s < beta && s > alpha) {
      alpha1 = s;
      w->alpha_raised = true;
    } else if (s >= beta) {
      lower_at_or_above_beta();
    }
  } else if (bound & HT_UPPER) {
    if (s > alpha && s < beta) {
      beta1 = s;
      w->beta_lowered = true;
    } else if (s <= alpha) {
      upper_at_or_below_alpha();
    }
  } else if (bound & HT_EXACT) {
    if (s > alpha && s < beta) {
      // Window 0..200 with base 20 gives 100 * 33 / 100 = 33, made even as 34, so a score of 90
      // narrows it to 56..124.
      int32_t m = min32(max32(exact_margin_base, (std::abs(beta - alpha) / 2) * 33 / 100), 75);
      m += m & 1;
      if (s - m > alpha) {
        alpha1 = s - m;
        w->alpha_raised = true;
      }
      if (s + m < beta) {
        beta1 = s + m;
        w->beta_lowered = true;
      }
    } else if (s <= alpha) {
      upper_at_or_below_alpha();
    } else {
      lower_at_or_above_beta();
    }
  }
  return TABLE_NARROWED;
}
