// The main search below the search_top plies.
#include "search/search_mid.h"

#include <cstdlib>

#include "board/bits.h"
#include "board/move.h"
#include "board/tables.h"
#include "egtb/probe_search.h"
#include "engine/control.h"
#include "engine/input_hook.h"
#include "engine/startup.h"
#include "eval/evaluate.h"
#include "movegen/attacks.h"
#include "movegen/see.h"
#include "movegen/threats.h"
#include "search/clock_poll.h"
#include "search/extensions.h"
#include "search/fifty_move.h"
#include "search/frame.h"
#include "search/killers.h"
#include "search/node_table.h"
#include "search/reductions.h"
#include "search/pickers.h"
#include "search/quiescence.h"
#include "search/split.h"
#include "search/transposition.h"

namespace {

// Runs one node of the alpha-beta search below the top plies: it tries the table, tablebase and
// draw exits, sets up the ply record, then searches a null move, a first move and the later moves.
// The first move gets the node's window, later ones a scout two points wide and a wider search if
// they beat alpha1. plan_child decides, once a move is made, whether search_child calls Quiescence
// or search_mid again. State lives in the ply record of pos and in a local node that the helpers
// share. gives_check and the exchange value must be taken before a move is made, and each made
// move is unmade before its node returns.
constexpr bitboard sq_bit(int s) { return bitboard{1} << s; }

// Rows count from Black's back rank: row 1 is bits 8 to 15, and white pawns advance toward lower
// square numbers.
constexpr bitboard ROW_MASK(int row) { return bitboard{0xff} << (8 * row); }
// White's 7th and 6th ranks are rows 1 and 2; Black's 2nd and 3rd rows 6 and 5.
inline bool pawn_on_7th_2nd(const position* pos) {
  return (pos->brdP[WHT] & ROW_MASK(1)) || (pos->brdP[BLK] & ROW_MASK(6));
}
inline bool pawn_on_6th_3rd(const position* pos) {
  return (pos->brdP[WHT] & ROW_MASK(2)) || (pos->brdP[BLK] & ROW_MASK(5));
}


inline bool is_capture_kind(uint32_t k) { return kind_victim[k] != NO_CLASS; }

// Class of the piece standing on the to-square after the move.
inline uint32_t landed_class(move_word m) {
  const uint32_t k = move_kind_of(m);
  // A promoting pawn is classed as the piece it becomes, so threat_test looks at the new piece's
  // attacks and not at a pawn's.
  return kind_promotes[k] ? kind_promoted_class[k] : kind_mover[k];
}

bitboard attacks_of_class(uint32_t cls, int sq, uint32_t side, const position* pos) {
  switch (cls) {
    case PAWN: return pawn_attacks_by_side[sq][side];
    case KNIGHT: return knight_attacks[sq];
    case BISHOP: return bishop_attacks_of(pos, sq);
    case ROOK: return rook_attacks_of(pos, sq);
    case QUEEN: return queen_attacks_of(pos, sq);
    case KING: return king_attacks[sq];
    default: return 0;
  }
}

// Walks the classes upward from PAWN and gives NO_CLASS when side c has nothing on sq, which
// happens when the piece has just been captured.
uint32_t class_of_piece(const position* pos, uint32_t c, int sq) {
  const bitboard b = sq_bit(sq);
  for (uint32_t cls = PAWN; cls <= KING; ++cls)
    if (piece_board(pos, cls)[c] & b) return cls;
  return NO_CLASS;
}

// Does the move just made (from ply) create a threat worth one more
// full-width ply? Uses the parent's attack maps for what the opponent covers.
uint32_t threat_test(move_word m, uint32_t ply, position* pos) {
  const uint32_t k = move_kind_of(m);
  if (kind_category[k] == MC_CASTLE || kind_category[k] == MC_NULL) return 0;
  const uint32_t mover = move_side(m), o = mover ^ 1;
  const uint32_t cls = landed_class(m);
  const bitboard A = attacks_of_class(cls, move_to(m), mover, pos);
  const btbat_maps& bt = pos->ply[ply].btbat;
  const int last = move_to(pos->ply[ply - 1].move);
  // The piece the opponent moved last is looked at first. If its class number is above that of the
  // landed piece, attacking it is a threat at once; otherwise some square of the attack set must
  // lie outside the opponent's coverage. If that piece was just captured, the general test below
  // decides.
  if (A & sq_bit(last)) {
    const uint32_t lc = class_of_piece(pos, o, last);
    if (lc != NO_CLASS) return (lc <= cls && (A & ~bt.atkBC[o]) == 0) ? 0 : uint32_t(PF_THREAT);
  }
  const bitboard targets = A & pos->brdBC[o];
  // One uncovered enemy piece is enough, and so are two attacked pieces even when both are
  // covered.
  if (!(targets & ~bt.atkBC[o]) && popcount(targets) < 2) return 0;
  return PF_THREAT;
}


// How a child at the horizon is searched.
struct child_plan {
  bool quiescence;
  uint32_t T;  // PF_THREAT when the move earns one more full-width ply
};

// Working state of one node, passed to the helpers by reference. The extension e is in the same
// units as budget and is added to it for children, while ext_flags and path_flags are joined and
// handed down as the child's path flags.
struct node {
  position* pos;
  uint32_t ply;
  int32_t budget;
  uint32_t path_flags;
  uint32_t ext_flags;
  int32_t e;
  bool horizon;
  bool near_horizon;
  trgtk_record tk;
  attack_counts counts;
};

// The opponent king's record of the position before the move.
bool gives_check(node& n, move_word m) {
  if (m & MV_CHECK) return true;
  const uint32_t o = n.pos->stm ^ 1;
  fill_trgtk(int(n.pos->ksq[o]), &n.tk, o, n.pos);
  return gives_direct_check(m, &n.tk) != 0;
}

bool is_recapture(const node& n, move_word m) {
  const move_word prev = n.pos->ply[n.ply - 1].move;
  return is_capture_kind(move_kind_of(prev)) && move_to(prev) == move_to(m);
}

// Decided once per move after it is made. first: the first move's rule,
// which adds the threat flag to tactical searches near the horizon too.
child_plan plan_child(node& n, move_word m, bool check, bool first) {
  // With a cap of 45, a node at ply 44 already sends its children to Quiescence, whatever budget
  // is left.
  if (n.ply + 1 >= QUIESCENCE_ONLY_PLY) return {true, 0};
  if (!n.horizon || is_recapture(n, m)) return {false, 0};
  const move_picker& pk = n.pos->ply[n.ply].lists.pk;
  const bool capture = is_capture_kind(move_kind_of(m));
  const bool forcing = (m & MV_TACTICAL) || check;
  if (first) {
    const uint32_t T = (pk.futility == 0 && !capture) ? threat_test(m, n.ply, n.pos) : 0;
    if (forcing && n.near_horizon) return {false, T};
    // PF_THREAT in the path flags means this line has already been given its threat ply, so a
    // second threat does not keep the line out of quiescence.
    if (T == 0 || (n.path_flags & PF_THREAT)) return {true, 0};
    return {false, T};
  }
  if (forcing && n.near_horizon) return {false, 0};
  // At a node with a futility level, or for a capture, a later move gets no threat test and drops
  // straight into quiescence.
  if (pk.futility > 0 || capture) return {true, 0};
  const uint32_t T = threat_test(m, n.ply, n.pos);
  if (T == 0 || (n.path_flags & PF_THREAT)) return {true, 0};
  return {false, T};
}

// The two budgets differ because a scout may be extended or reduced in the main search while
// quiescence gets the plain budget. NO_SCORE comes back negated as well, so callers test the
// result with is_no_score before comparing it with the window.
int32_t search_child(node& n, const child_plan& plan, int32_t a, int32_t b, int32_t mid_budget, int32_t qs_budget,
                     uint32_t nt) {
  if (plan.quiescence) return -Quiescence(a, b, qs_budget, nt, 1, n.pos);
  return -search_mid(a, b, mid_budget, n.ext_flags | n.path_flags | plan.T, nt, n.pos);
}

inline int32_t mover_view(int32_t white_view, uint32_t side) { return side == WHT ? white_view : -white_view; }

}  // namespace

// Fail-hard: results are held within the window in use. The caller's alpha and beta stay untouched
// for the table store, while alpha1 and beta1 are the working window, which a table bound may have
// narrowed on trial.
int32_t search_mid(int32_t alpha, int32_t beta, int32_t budget, uint32_t path_flags, uint32_t node_type,
                   position* pos) {
  const uint32_t ply = pos->crntply;
  ht_prefetch(pos);
  // Every return that writes no line of its own (a table score, no move, a
  // fail low) leaves an empty line, never the row of an earlier node.
  pv_table[ply][ply] = 0;
  {
    int32_t ended = 0;
    if (par_enabled && split_ends_on_entry(ply, beta, &ended)) return ended;
  }
  {
    int out = 0;
    // The probe result is clamped to the window to stay fail-hard: with alpha 10 and beta 20, a
    // result of 300 comes back as 20.
    if (egtb_probe_search(&out, 0, alpha, beta, pos)) return min32(beta, max32(alpha, out));
  }

  ply_state& ps = pos->ply[ply];
  move_list_block& lb = ps.lists;
  move_picker& pk = lb.pk;
  ps.node_kind = 1;
  // The ply record is reused by every node at this ply, so the ready marks are cleared to stop the
  // king record and attack maps of an earlier node being taken for this one.
  ps.TrgtK.ready = 0;
  ps.btbat.ready = 0;

  // Repetition and the fifty-move count depend on the path to the position, which a table entry
  // can't know, so they are settled before the table is probed.
  if ((pos->pflg & F_rep_draw) || fifty_move_draw(pos)) {
    pv_mark(ply, PV_END_DRAW, 0, 0);
    return 0;
  }
  // The table has not been probed yet, so there is no claim to give up. Stop returns further down
  // call drop_claim first.
  if (stop_requested()) return NO_SCORE;

  pk.remaining = max32(-1, remaining_depth(budget, ply));

  const int in_check = is_in_check(pos);
  uint32_t res = 0;
  ht_entry* const entry = ht_probe(node_type, &res, budget, pos);
  // Stays set until a move raises alpha1 or cuts, so a node whose moves all fail low is stored
  // with the flag on.
  res |= HT_R_NO_BEST;

  node n{};
  n.pos = pos;
  n.ply = ply;
  n.budget = budget;
  n.path_flags = path_flags;
  n.ext_flags = 0;
  n.e = 0;

  int32_t alpha1 = alpha, beta1 = beta;
  bool alpha_raised = false, beta_lowered = false;

  // The stored bound may end the node, or narrow its window.
  {
    table_window w{alpha1, beta1, false, false};
    int32_t cut_value = 0;
    const int32_t base = ply <= 2 ? 36 : ply <= 4 ? 28 : ply <= 6 ? 27 : ply <= 10 ? 24 : 18;
    const table_use use = use_table_entry(res, entry, path_flags, ply, alpha, beta, base, &w, &cut_value);
    if (use == TABLE_CUT) return cut_value;
    alpha1 = w.alpha1;
    beta1 = w.beta1;
    alpha_raised = w.alpha_raised;
    beta_lowered = w.beta_lowered;
    // Two points is the narrowest window used here, the width of a scout, so a table window this
    // small is flagged for the children. The flag is cleared when the window is opened again.
    if (use != TABLE_NONE && beta1 - alpha1 <= 2) n.ext_flags |= PF_NARROW;
  }

  ++search_stats.mid_nodes;
  // The picker gets the bounds a repeated search would fall back to, not the provisional ones
  // taken from the table.
  pk.alpha = alpha_raised ? alpha : alpha1;
  pk.beta = beta_lowered ? beta : beta1;

  // Node set-up.
  compute_check_state(0, pos);
  pk.stage = PICK_NULL;
  // The first-move loop reads PICK_DONE as no move delivered, so this is the value to hold until
  // the picker has produced something.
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
  ps.chk_from_squares = pos->ply[ply - 1].chk_from_squares;
  ps.chk_king_squares = pos->ply[ply - 1].chk_king_squares;
  ps.chk_last_class = pos->ply[ply - 1].chk_last_class;
  pk.static_eval = STATIC_EVAL_NONE;
  pk.node_type = node_type;
  build_attack_maps(pos);

  const uint32_t s = pos->stm, o = s ^ 1;
  const btbat_maps& bt = ps.btbat;
  // Own pawns that the opponent attacks and no own piece covers. It reads both coverage maps, so
  // build_attack_maps has to come first.
  pk.own_pawns_hanging = (pos->brdP[s] & bt.atkBC[o] & ~bt.atkBC[s]) != 0;

  update_moved_piece_squares(pos);
  for (int i = 0; i < KILLER_SLOTS; ++i) pk.killers[i] = kt[ply][i];
  // Starts at the slot before kt_slot, going round: 1 gives 0, 2 gives 1 and 0 gives 2.
  pk.killer_cursor = int8_t(kt_slot[ply] ? kt_slot[ply] - 1 : 2);

  pk.threats_done = analyse_threats(&bt, s, o, &pk, pos);
  compute_extensions(&n.path_flags, budget, &n.ext_flags, &n.e, &pk, pos);
  // compute_extensions may change the flags through its pointer, so the local copy is refreshed
  // for the tests further down.
  path_flags = n.path_flags;

  const int32_t id = int32_t(iteration_depth);
  // The budget counts relative to the iteration depth, 128 units to a ply. At iteration 10 and ply
  // 10, a budget plus extension of 100 divides to 0, so the node is at the horizon; adding 42
  // gives 142, one whole ply, so it is also near it. With 80 the sum is 122 and it is not near.
  n.horizon = (budget + n.e) / PLY_UNIT + id <= int32_t(ply);
  n.near_horizon = n.horizon && (budget + n.e + 42) / PLY_UNIT + id > int32_t(ply);
  pk.horizon = n.horizon;
  const int32_t a = int32_t(ply) > id ? 3 : int32_t(ply) == id ? 2 : int32_t(ply) == id - 1 ? 1 : 0;
  pk.remaining = node_remaining(budget, n.e, ply);

  // Futility level: only a side below its root material, outside the PV.
  const bool thin = (pos->pflg & F_thin_material) != 0;
  const bool ending = (pos->pflg & F_ending) != 0;
  const bool p72 = pawn_on_7th_2nd(pos);
  // Both the loss since the root and the present imbalance must exceed the margin. With White to
  // move, root material 0, material now -500, no ply remaining and ply equal to the iteration
  // depth, the margin is 402 - 2 = 400 and the node gets level 1, unless thin material and an
  // advanced pawn forbid it.
  if (node_type != NT_PV && !in_check &&
      (s == WHT ? pos->material < pos->root_material : pos->material > pos->root_material)) {
    const int32_t diff = std::abs(pos->material - pos->root_material), mat = std::abs(pos->material);
    auto beyond = [&](int32_t margin) { return diff > margin && mat > margin; };
    switch (pk.remaining) {
      case 0:
        if ((!thin || (!p72 && !pawn_on_6th_3rd(pos))) && beyond(402 - a)) pk.futility = 1;
        break;
      case 1:
        if ((!thin || !p72) && beyond(601 - a)) pk.futility = 2;
        break;
      case 2:
        if (id > 8 && (!ending || !p72) && beyond(901 - a)) pk.futility = 3;
        break;
      case 3:
        if (id > 9 && (!ending || !p72) && beyond(1500)) pk.futility = 4;
        break;
      default: break;
    }
  }
  bool futility_node = false;
  if (pk.futility == 0 && !in_check) {
    const bool w6b3 = (pos->brdP[WHT] & ROW_MASK(2)) || (pos->brdP[BLK] & ROW_MASK(5));
    // When material gives no level, a node at the horizon or with one ply remaining can still drop
    // moves one by one against the static score.
    futility_node = (n.horizon && (!ending || !p72)) || (pk.remaining == 1 && !(ending && w6b3) && !p72);
  }
  if (pk.futility > 0 || futility_node) {
    fill_trgtk(int(pos->ksq[o]), &n.tk, o, pos);
    ++search_stats.fut_pos;
    pk.evaluated = 1;
    // The wide window asks for a full score rather than a bound. The pruning tests that read
    // static_eval run only in nodes that pass through here, so they never see STATIC_EVAL_NONE.
    pk.static_eval = evaluate(-32000, 32000, pos);
  }

  // With -par, the split check after a child search (the move unmade) and
  // before a later move: an abandoned split point ends the node with beta'.
  auto split_answer = [&]() -> int { return par_enabled ? split_check(ply) : 0; };
  // Takes for granted that no move of this node is still made, so callers unmake first.
  auto end_for_split = [&]() -> int32_t {
    drop_claim(res, entry);
    pv_mark(ply, PV_END_SPLIT_CUT, 0, 0);
    return beta1;
  };

  // First move (after the null move, when it is offered and fails).
  move_word m;
  for (;;) {
    m = next_move_mid(&lb, res, &n.tk, pos);
    if (pk.last_stage == PICK_DONE || m == 0) {
      ht_release(res, entry);
      return in_check ? mated_score(ply) : 0;
    }
    if (pk.last_stage != PICK_NULL) break;

    ps.see_value = 0;
    make_table[NULL_MOVE](m, pos);
    int32_t v;
    const bool by_quiescence =
        ply + 1 >= QUIESCENCE_ONLY_PLY || (n.horizon && !is_recapture(n, m));
    if (by_quiescence)
      v = -Quiescence(-beta, 2 - beta, budget + n.e - NULL_MOVE_REDUCTION, NT_NULL, 1, pos);
    else
      v = -search_mid(-beta, 2 - beta, budget + n.e - NULL_MOVE_REDUCTION, n.ext_flags | path_flags, NT_NULL, pos);
    unmake_table[NULL_MOVE](m, pos);
    if (is_no_score(v) || ctl_split_abort) {
      drop_claim(res, entry);
      return NO_SCORE;
    }
    if (split_answer()) return end_for_split();
    if (v >= beta) {
      ht_store(res & ~HT_R_NULL_FAILED, entry, beta, 0, node_type, alpha, beta, budget, pos);
      ++search_stats.cut_null;
      pv_mark(ply, MARK_NM, 0, 0);
      return beta;
    }
    res |= HT_R_NULL_FAILED;
  }

  // The principal-variation extension stays for every later move.
  if (node_type == NT_PV) {
    // Each of these extensions is given once along a line, the second only in a node whose path
    // already has the first. They are added after the null move and after the horizon test, so
    // neither of those sees them.
    if ((pk.remaining == 4 || pk.remaining == 5) && !(path_flags & PF_PV_EXT) && !(ply <= 6 && id > 11)) {
      n.e += 102;
      n.ext_flags |= PF_PV_EXT;
    } else if ((path_flags & PF_PV_EXT) && !(path_flags & PF_PV_EXT2)) {
      n.e += 64;
      n.ext_flags |= PF_PV_EXT2;
    }
  }

  int32_t best;
  move_word best_move;
  {
    // plan_child reads the check flag only at the horizon, so the test is skipped elsewhere. It
    // can't be moved below make_table.
    const bool check = n.horizon ? gives_check(n, m) : false;
    ps.see_value = see(m, pos);
    const uint32_t k = move_kind_of(m);
    make_table[k](m, pos);
    const child_plan plan = plan_child(n, m, check, true);
    int32_t v;
    for (;;) {
      v = search_child(n, plan, -beta1, -alpha1, budget + n.e, budget, node_type);
      if (is_no_score(v) || ctl_split_abort) {
        unmake_table[k](m, pos);
        drop_claim(res, entry);
        return NO_SCORE;
      }
      if (split_answer()) {
        unmake_table[k](m, pos);
        return end_for_split();
      }
      if (v >= beta1) {
        // The lowered beta was only a table bound. If beta 100 had been lowered to 40 and the move
        // reaches 40, it is searched again from 40 to 100 while still made on the board.
        if (beta_lowered) {
          n.ext_flags &= ~PF_NARROW;
          pv_take_child_line(ply, m);
          alpha1 = beta1;
          beta1 = beta;
          beta_lowered = false;
          continue;
        }
        unmake_table[k](m, pos);
        res &= ~HT_R_NO_BEST;
        store_killer(m, ply, pos);
        update_history(m, 0, pos);
        ht_store(res, entry, beta1, m, node_type, alpha, beta, budget, pos);
        ++search_stats.cut_mid_top;
        pv_mark(ply, PV_END_FIRST_CUT, 0, 0);
        return beta1;
      }
      if (v > alpha1) {
        unmake_table[k](m, pos);
        res &= ~HT_R_NO_BEST;
        store_killer(m, ply, pos);
        update_history(m, 0, pos);
        pv_take_child_line(ply, m);
        alpha1 = v;
        break;
      }
      // The raised alpha came from the table and the move did not confirm it, so the caller's
      // alpha returns and the same move is searched once more before it counts as failing low.
      if (alpha_raised) {
        ++search_stats.re_search;
        n.ext_flags &= ~PF_NARROW;
        alpha1 = alpha;
        alpha_raised = false;
        continue;
      }
      unmake_table[k](m, pos);
      break;
    }
    best = v;
    best_move = m;
  }

  // Later moves.
  for (;;) {
    m = next_move_mid(&lb, res, &n.tk, pos);
    if (m == 0) break;
    if (split_answer()) return end_for_split();

    ++ps.ntr;
    // Polling on multiples of 256 nodes keeps clock reads rare. Each break leads to the stop test
    // after the loop, before anything is stored.
    if ((search_stats.mid_nodes & 0xff) == 0) {
      if (stop_requested()) break;
      if (poll_clock(0) == 1) {
        handle_input();
        if (ctl_stopnow) break;
      } else if (ctl_time_elapsed) {
        break;
      }
    }

    const uint32_t stage = pk.last_stage;
    const uint32_t k = move_kind_of(m);
    bool see_done = false;
    int32_t see_white = 0;
    // Runs the exchange evaluation at most once per move, keeping White's view for later use. It
    // has to happen before the move is made.
    auto take_see = [&] {
      if (!see_done) {
        see_white = see(m, pos);
        see_done = true;
      }
      return mover_view(see_white, s);
    };
    // With alpha1 at 50 and a static score of -300, a capture winning 100 reaches only -200, below
    // the limit of -150, so it survives only by giving check.
    auto exchange_ok = [&] { return take_see() + pk.static_eval >= alpha1 - 200 || gives_check(n, m); };
    auto gain_ok = [&] { return kind_gain[k] + pk.static_eval >= alpha1 - 200; };

    bool prune = false;
    if (pk.futility > 0) {
      ++search_stats.fut_move_tries;
      // ntr counts later moves, so even at level 1 the first move and two later ones are spared;
      // at level 4 four later ones are.
      if (ps.ntr > uint32_t(max32(2, pk.futility))) {
        switch (stage) {
          case PICK_KILLERS:
            m = (m & ~(MV_BAD | MV_GOOD)) | MV_UNCLEAR;
            prune = !gives_check(n, m);
            break;
          case PICK_QUIET: prune = !gives_check(n, m); break;
          case PICK_QCAPTURES: prune = !exchange_ok(); break;
          case PICK_DEFERRED:
            if (gives_check(n, m))
              prune = false;
            else if (pk.remaining > 1)
              prune = !exchange_ok();
            else if (path_flags & PF_SAC_DOWN)
              prune = !gain_ok();
            else
              prune = true;
            break;
          default: prune = true; break;
        }
      }
    } else if (futility_node) {
      ++search_stats.fut_move_tries;
      bool quiet = stage == PICK_QUIET;
      if (stage == PICK_KILLERS) {
        // A killer drops its stored good or bad mark. Otherwise MV_BAD would prune it below
        // without an exchange evaluation in this position.
        m = (m & ~(MV_BAD | MV_GOOD)) | MV_UNCLEAR;
        quiet = true;
      }
      if (quiet) {
        if (m & MV_BAD) {
          prune = true;
        } else {
          bool survives = true;
          if (pk.thr_value == 0) {
            // With no threat against the mover, a quiet move is in doubt only when the static
            // score trails alpha1 by more than 40 at the horizon or 100 above it. At a gap of 60
            // it must check or gain a new attack at the horizon, but passes freely above it.
            if (node_type != NT_PV && !p72 && pk.static_eval < alpha1 - (n.horizon ? 40 : 100))
              survives = gives_check(n, m) || new_attack_class(&bt, m, &n.counts, pos) != 0;
          } else {
            const int from = move_from(m), to = move_to(m);
            const int cls_new = new_attack_class(&bt, m, &n.counts, pos);
            if (from == pk.thr_sq) {
              survives = true;
            } else if (gives_check(n, m) || cls_new >= 3 || (pk.thr_lines & sq_bit(to))) {
              // sq_bit shifts by the square number, so both squares must be below 64 before they
              // are used. The test then looks for a piece that reaches the threatened square from
              // its new square but did not from its old one.
              survives = true;
            } else if (cls_new == 0 && pk.thr_sq < 64 && pk.thr_attacker_sq < 64) {
              const uint32_t attacker = class_of_piece(pos, o, pk.thr_attacker_sq);
              const uint32_t cls = kind_mover[k];
              const bitboard target = sq_bit(pk.thr_sq);
              survives = attacker <= uint32_t(pk.thr_class) && cls <= KING &&
                         (attacks_of_class(cls, to, s, pos) & target) && !(attacks_of_class(cls, from, s, pos) & target);
            } else {
              survives = false;
            }
          }
          if (survives && !(m & MV_GOOD) && take_see() < 0) survives = false;
          prune = !survives;
        }
      } else if (stage == PICK_QCAPTURES) {
        if (pk.thr_value > 400) {
          const int from = move_from(m), to = move_to(m);
          // Under a threat worth more than 400, a capture must answer it: by the threatened piece,
          // by taking an attacker, or by winning at least as much. Otherwise it needs to give
          // check.
          const bool keep = from == pk.thr_sq || to == pk.thr_attacker_sq || kind_gain[k] >= pk.thr_value ||
                            (pk.thr_attackers & sq_bit(to));
          prune = !keep && !gives_check(n, m);
        }
      } else if (stage == PICK_DEFERRED) {
        if (path_flags & PF_SAC_DOWN)
          prune = !(gain_ok() || gives_check(n, m));
        else
          prune = !exchange_ok();
      }
    }
    if (prune) {
      ++search_stats.fut_moves;
      // The move was never made, so nothing is undone, but it stays counted in ntr and so deepens
      // the reduction of the moves after it.
      continue;
    }

    // Exchange value of the move for the extensions further down.
    if (!see_done) {
      const bool from_capture_lists = stage == PICK_QCAPTURES || stage == PICK_DEFERRED;
      const int to = move_to(m);
      const bool advanced_push = k == P_MOVE && (s == WHT ? to <= 31 : to >= 32);
      // Deep in the tree the exchange value of an ordinary quiet move is taken as 0 to save time.
      // Pawn pushes into the far half of the board still get a real one.
      if (ply > 9 && !from_capture_lists && !advanced_push) {
        see_white = 0;
      } else {
        see_white = see(m, pos);
      }
      see_done = true;
    }
    ps.see_value = see_white;
    const bool check = n.horizon ? gives_check(n, m) : false;
    make_table[k](m, pos);

    // Late-move reduction.
    int32_t r = 0;
    if (!n.horizon && !(pos->pflg & F_thin_material) && ps.ntr > 4 && !in_check) {
      const late_move_row row = reduction_row(ply, iteration_depth);
      if (row.R > 0) {
        int32_t sum = 0;
        // Adds up the reductions already in force along the path, so a line that was cut short
        // higher up loses less here.
        for (uint32_t p = 1; p < ply; ++p) sum += pos->ply[p].exmod;
        const int32_t S = std::abs(sum);
        const uint32_t nt = ps.ntr;
        const float nn = float(nt) * float(nt);
        double f = double(nn) * row.k;
        if (f > 1.0) f = 1.0;
        // At ply 5 and iteration 10 the row is 160 and 0.00125. The tenth later move gives 100 *
        // 0.00125 = 0.125; with 40 already taken above, (160 - 40) * 0.125 makes r = -15. From the
        // 29th on the factor is capped at 1.
        r = -int32_t(double(max32(0, row.R - S)) * f);
        const bool loses = mover_view(see_white, s) < 0;
        const bool passed_push =
            k == P_MOVE && (s == WHT ? move_to(m) <= 31 : move_to(m) >= 32) &&
            !((s == WHT ? passed_pawn_mask_w[move_to(m)] : passed_pawn_mask_b[move_to(m)]) & pos->brdP[o]);
        if (passed_push || (m & MV_TACTICAL)) r = loses ? r / 2 : r / 4;
      }
    }
    // Set before the child runs, since deeper nodes read it when they add up the path.
    ps.exmod = r;

    const child_plan plan = plan_child(n, m, check, false);
    // Asks only whether the move beats alpha1: with alpha1 at 30 the child gets -32 and -30. The
    // reduction applies to the main search alone.
    int32_t v = search_child(n, plan, -alpha1 - 2, -alpha1, budget + n.e + r, budget, NT_SCOUT);
    if (is_no_score(v) || ctl_split_abort) {
      unmake_table[k](m, pos);
      drop_claim(res, entry);
      return NO_SCORE;
    }
    if (split_answer()) {
      unmake_table[k](m, pos);
      return end_for_split();
    }
    if (v > alpha1) {
      for (;;) {
        ++search_stats.re_search;
        // A scout above alpha1 is just a bound from a possibly reduced search, so the move is
        // searched again without r and with the node's full window.
        v = search_child(n, plan, -beta1, -alpha1, budget + n.e, budget + n.e, node_type);
        if (is_no_score(v) || ctl_split_abort) {
          unmake_table[k](m, pos);
          drop_claim(res, entry);
          return NO_SCORE;
        }
        if (split_answer()) {
          unmake_table[k](m, pos);
          return end_for_split();
        }
        if (v >= beta1 && beta_lowered) {
          n.ext_flags &= ~PF_NARROW;
          pv_take_child_line(ply, m);
          alpha1 = beta1;
          beta1 = beta;
          beta_lowered = false;
          continue;
        }
        break;
      }
      unmake_table[k](m, pos);
      if (v >= beta1) {
        res &= ~HT_R_NO_BEST;
        store_killer(m, ply, pos);
        update_history(m, 0, pos);
        ht_store(res, entry, beta1, m, node_type, alpha, beta, budget, pos);
        ++search_stats.cut_mid_top;
        pv_mark(ply, PV_END_RESEARCH_CUT, 0, 0);
        return beta1;
      }
      if (v > alpha1) {
        res &= ~HT_R_NO_BEST;
        store_killer(m, ply, pos);
        update_history(m, 0, pos);
        pv_take_child_line(ply, m);
        alpha1 = v;
        best = v;
        best_move = m;
        continue;
      }
    } else {
      unmake_table[k](m, pos);
    }
    // Here v is no higher than alpha1, so the node's score can't change. This only keeps the best
    // of the failing moves for the table.
    if (v > best) {
      best = v;
      best_move = m;
    }
  }

  // The loop may have been left early, so alpha1 does not cover all moves and must not reach the
  // table.
  if (stop_requested()) {
    drop_claim(res, entry);
    return NO_SCORE;
  }
  ht_store(res, entry, alpha1, best_move, node_type, alpha, beta, budget, pos);
  return alpha1;
}
