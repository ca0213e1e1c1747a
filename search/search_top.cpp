// Root and upper-ply search.
#include "search/search_top.h"

#include <cstdio>
#include <cstdlib>

#include "board/bits.h"
#include "board/move.h"
#include "board/tables.h"
#include "egtb/probe_search.h"
#include "engine/commands.h"
#include "engine/control.h"
#include "engine/startup.h"
#include "engine/time_alloc.h"
#include "engine/input_hook.h"
#include "engine/logs.h"
#include "engine/time_state.h"
#include "eval/evaluate.h"
#include "movegen/attacks.h"
#include "movegen/see.h"
#include "movegen/threats.h"
#include "search/clock_poll.h"
#include "search/extensions.h"
#include "search/fifty_move.h"
#include "search/frame.h"
#include "search/killers.h"
#include "search/pickers.h"
#include "search/search_mid.h"
#include "search/split.h"
#include "search/thinking.h"
#include "search/node_table.h"
#include "search/reductions.h"
#include "search/transposition.h"

// Searches the root and the plies just below it, passing children to search_mid once the parent's
// ply is above MTPLY. Its outline is that of search_mid, but without futility pruning or
// quiescence, and with split points, root output and time control added. Root scores go to
// root_time_check, which compares them with earlier scores and may lengthen the time for the move;
// the counters here limit how often. A split point's record is opened once the node is set up,
// supplies its moves, and takes each result back through split_store_result, whose total
// fold_split merges into the window.
int32_t neg_prevscore_older = 0;
// Set by the small extension and also by a big one, so a small one can't follow either.
int time_ext_small_done = 0;
// Big extensions stop once this reaches three.
int time_ext_big_count = 0;
// While this or the pondering flag is set, no further big extension is given.
int time_ext_big_thinking = 0;
int time_ext_big_pondering = 0;

namespace {



inline int32_t mover_view(int32_t white_view, uint32_t side) { return side == WHT ? white_view : -white_view; }

// The format may use up to three %d; spare arguments are ignored. Text beyond 159 characters is
// cut off.
void log_flow_fmt(const char* fmt, int32_t a, int32_t b = 0, int32_t c = 0) {
  char text[160];
  std::snprintf(text, sizeof text, fmt, a, b, c);
  log_flow(text, 0);
}

}  // namespace

// neg_prevscore holds the previous score with its sign turned, so adding it to v gives the change.
// With a previous score of 30 it is -30, and a new score of -100 gives diff = -130, a big drop.
// The score must be from the view of the side to move at the root.
void root_time_check(int32_t v, position* pos) {
  log_flow_fmt("     srchval=%d,prevscore=%d,diff=%d\n", v, -neg_prevscore, v + neg_prevscore);
  const int32_t diff = v + neg_prevscore;
  const int32_t diff2 = v + neg_prevscore_older;
  const int32_t id = int32_t(iteration_depth);
  // The big extension is for a sudden fall in a game that is still open: the score must stay
  // within 499 either way, with known clocks, an iteration beyond 11 and time in hand.
  if (diff < -120 && v >= -499 && v <= 499 && ctl_clocks_known && id > 11 && time_ext_big_count < 3 &&
      clock_above_minutes(2) && !time_ext_big_pondering && !time_ext_big_thinking) {
    if (ctl_pondering) {
      // While pondering, the time allowance is left alone and the start of the move is set to now,
      // in hundredths of a second.
      move_start_cs = clock_ms() / 10;
      log_flow("     Pogorszenie pozycji 12 (pondering) => ++czas\n", 0);
      time_ext_big_pondering = 1;
      return;
    }
    time_ext_big_count += 1;
    time_ext_big_thinking = 1;
    log_flow_fmt("     csec_for_move=%d\n", int32_t(csec_for_move));
    // The first extension is the larger one. From 500 it goes to 1500; with time_extension_reduce
    // at 50 it is first scaled to 750 and then to 1275. If a small extension was already given,
    // only the factor 1.7 applies.
    if (time_ext_small_done == 0) {
      if (time_extension_reduce == 0) {
        csec_for_move = uint32_t(double(csec_for_move) * 3.0);
      } else {
        csec_for_move = uint32_t(time_extension_reduce + 100) * csec_for_move / 100;
        log_flow_fmt("     time_extension_reduce=%d\n", time_extension_reduce);
        csec_for_move = uint32_t(double(csec_for_move) * 1.7);
      }
      time_ext_small_done = 1;
    } else {
      csec_for_move = uint32_t(double(csec_for_move) * 1.7);
    }
    log_flow("     Pogorszenie pozycji 12 (thinking) => ++czas\n", 0);
    log_flow_fmt("     csec_for_move=%d\n", int32_t(csec_for_move));
    return;
  }
  const int32_t a = std::abs(v);
  // The small extension is skipped when the score is already far from level, unless the drop
  // itself is big. Endings get the wider limit of 499.
  const bool score_ok = diff < -120 || a <= 299 || (a <= 499 && (pos->pflg & F_ending));
  // Either a drop of more than 50 from the previous score or one of more than 100 from the older
  // score will do, so a slow slide over two scores is caught too.
  if ((diff < -50 || diff2 < -100) && score_ok && ctl_clocks_known && id > 10 && clock_above_minutes(4) &&
      time_ext_small_done == 0) {
    // Nothing is marked as done here, so the start time may be moved again while pondering, and
    // the small extension is still available afterwards.
    if (ctl_pondering) {
      move_start_cs = clock_ms() / 10;
      log_flow("     Pogorszenie pozycji 10 (pondering) => +czas\n", 0);
      return;
    }
    time_ext_small_done = 1;
    log_flow_fmt("     csec_for_move=%d\n", int32_t(csec_for_move));
    if (time_extension_reduce == 0) {
      csec_for_move = uint32_t(double(csec_for_move) * 1.75);
    } else {
      csec_for_move = uint32_t(time_extension_reduce + 100) * csec_for_move / 100;
      log_flow_fmt("     time_extension_reduce=%d\n", time_extension_reduce);
    }
    log_flow("     Pogorszenie pozycji 10 (thinking) => +czas\n", 0);
    log_flow_fmt("     csec_for_move=%d\n", int32_t(csec_for_move));
  }
}

// Fail-hard like search_mid, with alpha1 and beta1 as the working window. A third bound, restore,
// is the value beta1 returns to when a beta lowered by the table proves too low.
int32_t search_top(int32_t alpha, int32_t beta, int32_t budget, uint32_t path_flags, uint32_t node_type,
                   position* pos) {
  const uint32_t ply = pos->crntply;
  ply_state& ps = pos->ply[ply];
  move_list_block& lb = ps.lists;
  move_picker& pk = lb.pk;

  {
    int32_t ended = 0;
    if (par_enabled && split_ends_on_entry(ply, beta, &ended)) return ended;
  }
  ps.node_kind = 0;
  ps.TrgtK.ready = 0;
  ps.btbat.ready = 0;
  uint32_t ext_flags = 0;

  // Ply 1 starts an iteration: the counters are reset, and the draw and tablebase exits are
  // skipped because the root has to come up with a move.
  if (ply == 1) {
    lps = 125;
    reset_search_stats();
    split_table[0].adist_moves = split_table[0].dist_moves = split_table[0].lcl_moves = 0;
    if (!ctl_xboard) {
      const double s = double(clock_ms() - search_start_ms) / 1000.0;
      // Converting a negative double to an unsigned integer is undefined, so a clock that has gone
      // backwards is shown as zero.
      const uint32_t secs = s > 0 ? uint32_t(s) : 0;
      char text[160];
      std::snprintf(text, sizeof text, "\n\n==> New iteration (%u:%u) ==== MTPLY=%d SSPLIT=%d GTM=%d. <==",
                    secs / 60, secs % 60, int(MTPLY), int(SSPLIT), int(GTM));
      if (!ctl_pondering)
        send_to_xboard(text);
      else
        log_stdout(text, 0);
    }
    poll_clock(1);
    pos->root_move = 0;
    // Deeper nodes measure their material loss from this value when they choose a futility level.
    pos->root_material = pos->material;
  } else {
    // Every return that writes no line of its own (a table score, no move)
    // leaves an empty line, never the row of an earlier node.
    pv_table[ply][ply] = 0;
    if ((pos->pflg & F_rep_draw) || fifty_move_draw(pos)) {
      pv_mark(ply, PV_END_DRAW, 0, 0);
      return 0;
    }
    if (ply >= 3) {
      int out = 0;
      egtb_force_exact = 1;
      const int got = egtb_probe_search(&out, 1, alpha, beta, pos);
      // Cleared right after the call and before any return, so the exact mode can't leak into
      // probes made elsewhere in the tree.
      egtb_force_exact = 0;
      // A stop inside the probe's own search is no result.
      if (stop_requested()) return NO_SCORE;
      if (got) return min32(beta, max32(alpha, out));
      // The probe may have filled this ply's records in its own search, so they are marked unready
      // again before the node builds its own.
      ps.TrgtK.ready = 0;
      ps.btbat.ready = 0;
    }
  }

  pk.remaining = max32(-1, remaining_depth(budget, ply));
  uint32_t res = 0;
  ht_entry* const entry = ht_probe(node_type, &res, budget, pos);
  const int in_check = is_in_check(pos);

  int32_t alpha1 = alpha, beta1 = beta, restore = beta;
  bool alpha_raised = false, beta_lowered = false;

  {
    table_window w{alpha1, beta1, false, false};
    int32_t cut_value = 0;
    const table_use use = use_table_entry(res, entry, path_flags, ply, alpha, beta, 36, &w, &cut_value);
    if (use == TABLE_CUT) return cut_value;
    alpha1 = w.alpha1;
    beta1 = w.beta1;
    alpha_raised = w.alpha_raised;
    beta_lowered = w.beta_lowered;
    if (use == TABLE_NARROWED) {
      // A narrowed window never reaches above the best mate from here.
      const int32_t cap = 32000 - 2 * int32_t(ply);
      if (beta1 > cap) {
        beta1 = cap;
        // restore takes the cap too; otherwise a later re-search would open the window above it
        // again. At ply 3 the cap is 31994.
        restore = cap;
      }
    }
    if (use != TABLE_NONE && beta1 - alpha1 <= 2) ext_flags |= PF_NARROW;
  }

  ++search_stats.top_nodes;
  pk.alpha = alpha_raised ? alpha : alpha1;
  pk.beta = beta_lowered ? restore : beta1;
  res |= HT_R_NO_BEST;

  // Node set-up.
  compute_check_state(0, pos);
  pk.stage = PICK_NULL;
  pk.last_stage = PICK_DONE;
  pk.captures_generated = 0;
  pk.quiet_generated = 0;
  lb.rdCP1 = lb.cntCP1 = lb.rdCP2 = lb.cntCP2 = lb.rdNCP = lb.cntNCP = 0;
  pk.hash_move = 0;
  pk.killer_tried[0] = pk.killer_tried[1] = pk.killer_tried[2] = 0;
  pk.killer_phase = 0;
  pk.quiet_sort_pending = 0;
  pk.quiet_stage_count = 0;
  ps.ntr = 0;
  ps.exmod = 0;
  pk.threats_done = 0;
  pk.evaluated = 0;
  pk.futility = 0;
  // Horizon and futility stay at zero, since nodes up here neither prune by static score nor drop
  // into quiescence.
  pk.horizon = 0;
  uint32_t listed = 0;
  int32_t e = 0;
  // The root has no parent record to inherit the checking data from, so it starts empty.
  if (ply == 1) {
    ps.chk_from_squares = 0;
    ps.chk_king_squares = 0;
    ps.chk_last_class = 0;
  } else {
    ps.chk_from_squares = pos->ply[ply - 1].chk_from_squares;
    ps.chk_king_squares = pos->ply[ply - 1].chk_king_squares;
    ps.chk_last_class = pos->ply[ply - 1].chk_last_class;
  }
  pk.node_type = node_type;
  pk.static_eval = STATIC_EVAL_NONE;
  build_attack_maps(pos);
  const uint32_t s = pos->stm, o = s ^ 1;
  const btbat_maps& bt = ps.btbat;
  pk.own_pawns_hanging = (pos->brdP[s] & bt.atkBC[o] & ~bt.atkBC[s]) != 0;
  update_moved_piece_squares(pos);
  for (int i = 0; i < KILLER_SLOTS; ++i) pk.killers[i] = kt[ply][i];
  pk.killer_cursor = int8_t(kt_slot[ply] ? kt_slot[ply] - 1 : 2);
  pk.threats_done = analyse_threats(&bt, s, o, &pk, pos);
  // The root gets no extension, so e is still 0 when its first move is chosen.
  if (ply >= 2) compute_extensions(&path_flags, budget, &ext_flags, &e, &pk, pos);

  pk.remaining = node_remaining(budget, e, ply);

  // Does not depend on par_enabled: the split record also supplies the moves and collects the
  // results when no helpers are in use.
  const bool split_here = ply <= SSPLIT && ply < uint32_t(PLY_RECORDS);
  if (split_here) {
    // Holds the addresses of this call's own variables, so it is valid only while this call runs.
    split_node_vars vars{&budget, &e, &path_flags, &ext_flags, &node_type};
    // The record keeps the window the node was called with.
    split_open(ply, &lb, res, alpha, beta, vars, pos);
  }
  // Reads alpha1 and beta1 at the time of the call, so each move is handed out under the current
  // window.
  auto take_move = [&]() -> move_word {
    if (split_here) return split_next_move(ply, &lb, res, alpha1, beta1, pos);
    return next_move_top(&lb, res, pos);
  };
  // The flags are captured by reference, so extensions granted later and a cleared PF_NARROW reach
  // the next child. The test is on the parent's ply, so the deepest node of this function is at
  // MTPLY + 1.
  auto child = [&](int32_t a, int32_t b, int32_t bud, uint32_t nt) -> int32_t {
    if (ply <= MTPLY) return -search_top(a, b, bud, ext_flags | path_flags, nt, pos);
    return -search_mid(a, b, bud, ext_flags | path_flags, nt, pos);
  };

  int32_t best = 0;
  move_word best_move = 0;
  int32_t last_score = 0;  // of the latest child search

  // With -par, after a child search (the move unmade): the answer of the
  // split check, 0 when the node goes on.
  auto split_answer = [&]() -> int { return par_enabled ? split_check(ply) : 0; };
  // An abandoned split point ends the node with beta'; abandoned by a cut at
  // this ply, a better move a helper found is kept in the table.
  auto end_for_split = [&](int answer) -> int32_t {
    move_word better = 0;
    if (answer == 3 && split_find_better(ply, &better, alpha1, alpha1, 0))
      ht_store(res & ~HT_R_NO_BEST, entry, (beta1 - alpha1) / 2, better, node_type, -32000, -31998, budget, pos);
    else
      drop_claim(res, entry);
    pv_mark(ply, PV_END_SPLIT_CUT, 0, 0);
    return beta1;
  };

  // Folds a split point's total into the window; true when the node ends
  // with *ret.
  auto fold_split = [&](int32_t r, int32_t* ret) -> bool {
    auto line = [&] {
      // A total above last_score did not come from the latest child searched here, so the line is
      // marked as a split cut.
      pv_mark(ply, best_move, r > last_score ? PV_END_SPLIT_CUT : PV_END_RESEARCH_CUT, 0);
    };
    if (r < beta1 && r > alpha1) {
      alpha1 = r;
      ++search_stats.imp_alfa;
      line();
      return false;
    }
    if (r >= beta1 && !beta_lowered) {
      line();
      ht_store(res, entry, beta1, best_move, node_type, alpha, beta, budget, pos);
      ++search_stats.cut_beta;
      ++search_stats.cut_mid_top;
      *ret = beta1;
      return true;
    }
    if (r >= beta1 && beta_lowered) {
      beta1 = min32(r, restore);
      line();
      if (r >= restore) {
        drop_claim(res, entry);
        ++search_stats.cut_beta;
        *ret = restore;
        return true;
      }
      ++search_stats.imp_beta;
      beta_lowered = false;
      beta1 = restore;
    }
    return false;
  };

  // First move, after the null move when it is offered and fails.
  move_word m;
  for (;;) {
    m = take_move();
    if (m == 0 || pk.last_stage == PICK_DONE) {
      // The picker also runs dry when a stop is requested: no result then.
      if (stop_requested()) {
        drop_claim(res, entry);
        return NO_SCORE;
      }
      ht_release(res, entry);
      // Mate or stalemate ends the line here, not in an older line's moves.
      if (ply < uint32_t(PV_SIZE)) pv_table[ply][ply] = 0;
      return in_check ? mated_score(ply) : 0;
    }
    if (ply == 1) print_thinking(mated_score(ply), 0, m, &listed, pos);
    if (pk.last_stage != PICK_NULL) break;

    ps.see_value = 0;
    make_table[NULL_MOVE](m, pos);
    const int32_t red = ply == 3 ? 192 : NULL_MOVE_REDUCTION;
    // The window is two points wide just below beta1, which may be the table's lowered bound. With
    // beta1 at 60 the child gets -60 and -58.
    const int32_t v = child(-beta1, 2 - beta1, budget + e - red, NT_NULL);
    unmake_table[NULL_MOVE](m, pos);
    if (is_no_score(v) || ctl_split_abort) {
      drop_claim(res, entry);
      return NO_SCORE;
    }
    if (const int answer = split_answer()) return end_for_split(answer);
    if (v >= beta1) {
      ht_store(res & ~HT_R_NULL_FAILED, entry, beta1, 0, node_type, alpha, beta, budget, pos);
      ++search_stats.cut_null;
      pv_mark(ply, MARK_NM, 0, 0);
      // The node is decided, so split points below it have no more use.
      split_abandon_deeper(ply);
      return beta1;
    }
    res |= HT_R_NULL_FAILED;
    // The null move came from the split record like any other move, so its completion has to be
    // entered there as well.
    if (split_here) split_mark_first_done(ply, m);
  }

  if (node_type == NT_PV) {
    // The first extension starts only at ply 7; the second needs a path that already carries the
    // first. Both come after the null move, whose budget therefore leaves them out.
    if (ply >= 7 && (pk.remaining == 4 || pk.remaining == 5) && !(path_flags & PF_PV_EXT)) {
      e += 102;
      ext_flags |= PF_PV_EXT;
    } else if ((path_flags & PF_PV_EXT) && !(path_flags & PF_PV_EXT2)) {
      e += 64;
      ext_flags |= PF_PV_EXT2;
    }
  }

  {
    const uint32_t k = move_kind_of(m);
    // Taken before the move is made, since the exchange is judged on the position it starts from.
    ps.see_value = see(m, pos);
    make_table[k](m, pos);
    int32_t v;
    for (;;) {
      v = child(-beta1, -alpha1, budget + e, node_type);
      if (is_no_score(v) || ctl_split_abort) {
        unmake_table[k](m, pos);
        drop_claim(res, entry);
        return NO_SCORE;
      }
      if (const int answer = split_answer()) {
        unmake_table[k](m, pos);
        return end_for_split(answer);
      }
      // Set before the window tests, so a first move that fails low still leaves a move to store.
      best = v;
      best_move = m;
      if (v >= beta1) {
        // Reaching a beta the table had lowered is no cut yet. The old beta1 becomes alpha1, and
        // the same move, still made, is searched up to restore.
        if (beta_lowered) {
          ext_flags &= ~PF_NARROW;
          pv_take_child_line(ply, m);
          alpha1 = beta1;
          beta1 = restore;
          beta_lowered = false;
          continue;
        }
        unmake_table[k](m, pos);
        res &= ~HT_R_NO_BEST;
        store_killer(m, ply, pos);
        update_history(m, 0, pos);
        ht_store(res, entry, beta1, m, node_type, alpha, beta, budget, pos);
        ++search_stats.cut_mid_top;
        // The root's line must hold the move to be played, so it takes the child's line where
        // deeper plies write just an end mark.
        if (ply == 1)
          pv_take_child_line(1, m);
        else
          pv_mark(ply, PV_END_FIRST_CUT, 0, 0);
        split_abandon_deeper(ply);
        return beta1;
      }
      if (v > alpha1) {
        unmake_table[k](m, pos);
        res &= ~HT_R_NO_BEST;
        alpha1 = v;
        store_killer(m, ply, pos);
        update_history(m, 0, pos);
        pv_take_child_line(ply, m);
        if (ply == 1) {
          // Marks that this iteration has a root move whose score beat alpha1.
          pos->root_move = 1;
          pvstack_push(1, alpha1, m, pos);
          print_thinking(alpha1, 1, 0, &listed, pos);
          root_time_check(v, pos);
        }
        break;
      }
      // The raised alpha was the table's claim. As the move falls short of it, the search is
      // repeated from the caller's alpha to learn whether it really fails low.
      if (alpha_raised) {
        ++search_stats.re_search;
        ext_flags &= ~PF_NARROW;
        alpha1 = alpha;
        alpha_raised = false;
        continue;
      }
      unmake_table[k](m, pos);
      pv_take_child_line(ply, m);
      // A first root move that fails low is the typical falling score, so the time check runs here
      // as well as after a raise.
      if (ply == 1) root_time_check(v, pos);
      break;
    }
    last_score = v;
    if (split_here) {
      int32_t ret;
      // Runs after the move is unmade and alpha1 is updated, so the record gets the final result
      // and fold_split can return without touching the board.
      const int32_t r = split_store_result(ply, m, &best_move, v, alpha1, beta_lowered ? restore : beta1, 0, 0,
                                           beta_lowered, "FirstPlace");
      if (fold_split(r, &ret)) return ret;
    }
  }

  // Later moves.
  move_word prev_later = 0;
  for (;;) {
    m = take_move();
    if (m == 0) break;
    if (split_here && prev_later) {
      int32_t ret;
      const int32_t r = split_store_result(ply, prev_later, &best_move, last_score, alpha1,
                                           beta_lowered ? restore : beta1, 0, 0, beta_lowered, "SecondPlace");
      if (fold_split(r, &ret)) return ret;
    }
    if (stop_requested()) break;
    // Polled for each later move, without the node-count mask of search_mid, because nodes this
    // high are few.
    if (poll_clock(0) == 1) {
      handle_input();
      if (ctl_stopnow) break;
    } else if (ctl_time_elapsed) {
      break;
    }

    if (par_enabled && ply >= 2 && split_here) {
      ++split_table[ply].owner_searched;
      // Moves searched by others count too, so the reduction sees one running number for the whole
      // node and not a short count per searcher.
      ps.ntr = uint32_t(split_table[ply].owner_searched + split_table[ply].others_searched);
    } else {
      ++ps.ntr;
    }
    if (ply == 1) print_thinking(best, 0, m, &listed, pos);

    const uint32_t k = move_kind_of(m);
    const int32_t see_white = see(m, pos);
    int32_t r = 0;
    if (!(pos->pflg & F_thin_material) && ps.ntr > 4 && !in_check) {
      const uint32_t n = ps.ntr;
      const float nn = float(n) * float(n);
      if (ply == 1) {
        // The root has its own rule, at most 64, half a ply. The tenth later move gives 100 *
        // 0.000555 * 64 = 3.55, so r = -3; from the 43rd on the limit applies.
        if (iteration_depth >= 8) r = -min32(64, int32_t(double(nn) * 0.000555 * 64.0));
      } else {
        const late_move_row row = reduction_row(ply, iteration_depth);
        if (row.R > 0) {
          int32_t sum = 0;
          for (uint32_t p = 1; p < ply; ++p) sum += pos->ply[p].exmod;
          const int32_t S = std::abs(sum);
          double f = double(nn) * row.k;
          if (f > 1.0) f = 1.0;
          // At ply 3 and iteration 10 the row is 128 and 0.0008. The twentieth later move gives
          // 400 * 0.0008 = 0.32 and, with nothing reduced above, r = -40.
          r = -int32_t(double(max32(0, row.R - S)) * f);
        }
      }
      if (r != 0) {
        const int to = move_to(m);
        const bool loses = mover_view(see_white, s) < 0;
        const bool passed_push =
            k == P_MOVE && (s == WHT ? to <= 31 : to >= 32) &&
            !((s == WHT ? passed_pawn_mask_w[to] : passed_pawn_mask_b[to]) & pos->brdP[o]);
        // Dangerous pawn pushes and tactical moves keep only part of the reduction: -40 becomes
        // -20 when the exchange loses material and -10 when it doesn't.
        if (passed_push || (m & MV_TACTICAL)) r = loses ? r / 2 : r / 4;
      }
    }
    ps.exmod = r;

    // Measured at the root alone and charged to the move by root_time_add, so the cost covers both
    // the scout and any repeated search.
    const uint64_t cycles0 = ply == 1 ? read_cycle_counter() : 0;
    ps.see_value = see_white;
    make_table[k](m, pos);

    // The scout asks only whether the move beats alpha1, on the reduced budget; a yes leads to the
    // unreduced search below.
    int32_t v = child(-alpha1 - 2, -alpha1, budget + e + r, NT_SCOUT);
    if (is_no_score(v) || ctl_split_abort) {
      unmake_table[k](m, pos);
      drop_claim(res, entry);
      return NO_SCORE;
    }
    if (const int answer = split_answer()) {
      unmake_table[k](m, pos);
      return end_for_split(answer);
    }
    bool raised = false;
    if (v > alpha1) {
      for (;;) {
        ++search_stats.re_search;
        v = child(-beta1, -alpha1, budget + e, node_type);
        if (is_no_score(v) || ctl_split_abort) {
          unmake_table[k](m, pos);
          drop_claim(res, entry);
          return NO_SCORE;
        }
        if (const int answer = split_answer()) {
          unmake_table[k](m, pos);
          return end_for_split(answer);
        }
        if (v >= beta1 && !beta_lowered) {
          best_move = m;
          unmake_table[k](m, pos);
          res &= ~HT_R_NO_BEST;
          store_killer(m, ply, pos);
          update_history(m, 1, pos);
          ht_store(res, entry, beta1, m, node_type, alpha, beta, budget, pos);
          ++search_stats.cut_mid_top;
          if (ply == 1)
            pv_take_child_line(1, m);
          else
            pv_mark(ply, PV_END_RESEARCH_CUT, 0, 0);
          split_abandon_deeper(ply);
          return beta1;
        }
        // Only a lowered beta1 gets here, because a true cut has returned above. The window moves
        // up and the loop searches the move again.
        if (v >= beta1) {
          ext_flags &= ~PF_NARROW;
          pv_take_child_line(ply, m);
          best_move = m;
          alpha1 = beta1;
          beta1 = restore;
          beta_lowered = false;
          best = v;
          continue;
        }
        break;
      }
      if (v > alpha1) {
        unmake_table[k](m, pos);
        res &= ~HT_R_NO_BEST;
        alpha1 = v;
        best = max32(best, v);
        best_move = m;
        store_killer(m, ply, pos);
        update_history(m, 0, pos);
        pv_take_child_line(ply, m);
        if (ply == 1) {
          pos->root_move = 1;
          pvstack_push(1, v, m, pos);
          print_thinking(best, 1, 0, &listed, pos);
        }
        // The move has been unmade in this branch; the flag keeps the code below from unmaking it
        // twice.
        raised = true;
      }
    }
    if (!raised) {
      unmake_table[k](m, pos);
      // At the root, a later move that doesn't raise alpha1 leaves best_move alone, so a mere
      // fail-low score can't displace the move to be played.
      if (ply >= 2 && v > best) {
        best = v;
        best_move = m;
      }
    }
    if (ply == 1) root_time_add(m, read_cycle_counter() - cycles0, &lb);
    prev_later = m;
    last_score = v;
    if (par_enabled) {
      // Placed after the move is unmade and its result noted, so both returns leave the board as
      // this node found it.
      if (const int answer = split_check(ply)) return end_for_split(answer);
      if (ctl_split_abort) {
        drop_claim(res, entry);
        return NO_SCORE;
      }
    }
  }

  if (stop_requested()) {
    drop_claim(res, entry);
    return NO_SCORE;
  }
  ht_store(res, entry, alpha1, best_move, node_type, alpha, beta, budget, pos);
  // With a single root move the loop above counted nothing, so ntr is set by hand to show that one
  // move was searched.
  if (ply == 1 && ps.ntr == 0 && lb.cntCP1 + lb.cntCP2 + lb.cntNCP == 1) ps.ntr = 1;
  if (split_here && prev_later) {
    // The last later move has no next pass to enter its result, so that is done here.
    split_store_result(ply, prev_later, &best_move, last_score, alpha1, beta_lowered ? restore : beta1, 0, 0,
                       beta_lowered, "ThirdPlace");
  }
  return alpha1;
}
