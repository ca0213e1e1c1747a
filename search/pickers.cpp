// Staged move pickers: null-move decision, hash move, captures, killers,
// quiet moves, deferred captures; evasions in check; the quiescence list.
#include "search/pickers.h"

#include "board/tables.h"
#include "engine/control.h"
#include "engine/logs.h"
#include "eval/evaluate.h"
#include "movegen/attacks.h"
#include "movegen/generators.h"
#include "movegen/legality.h"
#include "movegen/move_lists.h"
#include "movegen/quiescence_lists.h"
#include "movegen/quiet.h"
#include "movegen/see.h"
#include "movegen/threats.h"
#include "search/frame.h"
#include "search/transposition.h"

root_time_block root_time_list[2];
// The low bit selects the block being written; the other block is the one read, so flipping the
// parity swaps their roles.
uint32_t root_time_parity = 0;
int use_remembered_moves = 1;
// Counts moves really handed out; a remembered move that is skipped does not use up the limit.
uint32_t remembered_limit = 5;

namespace {

inline bool same(uint32_t a, uint32_t b) { return same_move(a, b); }

inline move_word null_move_word(const position* pos) { return NULL_MOVE | (pos->stm << 18); }

inline int32_t non_pawn_material(const position* pos) { return pos->all_w_pcs + pos->all_b_pcs; }

inline const ht_entry* node_entry(const position* pos) { return pos->ply[pos->crntply].ht_entry; }

// Threat test of the null-move decision: nothing big hangs and the static
// score is at least beta less the margin.
bool null_threat_test(move_list_block* lb, int32_t margin, position* pos) {
  move_picker& pk = lb->pk;
  // The analysis reads the attack maps, so they are built first. Its result stays in the picker
  // and is not computed twice for one node.
  if (!pk.threats_done) {
    build_attack_maps(pos);
    pk.threats_done = analyse_threats(&pos->ply[pos->crntply].btbat, pos->stm, pos->stm ^ 1, &pk, pos);
  }
  if (pk.thr_value >= 300) return false;
  // Evaluated on first need with the full window and kept in the picker. With beta 50 and a margin
  // of 100, a static score of -50 passes and -51 fails.
  if (pk.static_eval == STATIC_EVAL_NONE) pk.static_eval = evaluate(-32000, 32000, pos);
  return pk.static_eval >= pk.beta - margin;
}

// The stored entry's say on the null move, then the threat test.
bool null_move_wanted(move_list_block* lb, uint32_t probe, int32_t margin, position* pos) {
  // The order of the tests matters: a recorded null-move failure refuses at once, and an entry
  // with an age flag has no say by its score, so the threat test decides before the bounds are
  // looked at.
  const ht_entry* e = node_entry(pos);
  if ((probe & HT_R_MATCH) && e) {
    const uint16_t f = ht_flags(e);
    const int32_t s = ht_score(e);
    if (f & HT_NULL_FAILED) return false;
    if (f & (HT_AGE2 | HT_AGE3)) return null_threat_test(lb, margin, pos);
    // With beta 50 a stored score of 150 is enough, and the threat test with its possible
    // evaluation is saved.
    if ((f & (HT_LOWER | HT_EXACT)) && s > lb->pk.beta + 99) return true;
    // A pure upper bound at or under alpha says the node is expected to fail low, so passing is
    // not worth a search.
    if ((f & (HT_UPPER | HT_LOWER | HT_EXACT)) == HT_UPPER && s <= lb->pk.alpha) return false;
  }
  return null_threat_test(lb, margin, pos);
}

// The stage already points at the hash move, so the call after the null move goes on from there,
// while last_stage tells the caller what it got.
move_word offer_null(move_list_block* lb, position* pos) {
  lb->pk.stage = PICK_HASH;
  lb->pk.last_stage = PICK_NULL;
  ++search_stats.null_tries;
  return null_move_word(pos);
}

// The entry is read from the ply record, so the node has to put it there before it asks for moves.
// Zero means no usable entry.
move_word entry_move_word(uint32_t probe, const position* pos) {
  const ht_entry* e = node_entry(pos);
  if (!(probe & HT_R_MATCH) || !e) return 0;
  return ht_move(e);
}

// The hash move of a side not in check, when it can be played.
move_word try_hash_move(move_list_block* lb, uint32_t probe, position* pos) {
  move_picker& pk = lb->pk;
  // The stage moves on before the move is tested, so a rejected word is not tried again on the
  // next call.
  pk.stage = PICK_CAPTURES;
  pk.last_stage = PICK_HASH;
  const move_word m = entry_move_word(probe, pos);
  if (m == 0 || move_kind_of(m) == NULL_MOVE) return 0;
  ++search_stats.ht_move_tries;
  // The stored word need not fit this board, so it is checked in full before it is played.
  // hash_move is set only on success: the later stages skip that move, and a rejected one can
  // still come from the generators.
  if (is_pseudo_legal(m, pos, pos) && is_legal_stored(m, pos)) {
    pk.hash_move = m;
    ++search_stats.ht_moves;
    return m;
  }
  return 0;
}

// The slots hold killers that were handed out, not those merely looked at, so a killer that failed
// its legality test does not hide a generated move.
bool is_killer_tried(const move_picker& pk, move_word m) {
  return (pk.killer_tried[0] && same(m, pk.killer_tried[0])) || (pk.killer_tried[1] && same(m, pk.killer_tried[1])) ||
         (pk.killer_tried[2] && same(m, pk.killer_tried[2]));
}
bool is_hash(const move_picker& pk, move_word m) { return pk.hash_move && same(m, pk.hash_move); }

// Up to three killers, newest first.
move_word next_killer(move_list_block* lb, position* pos) {
  move_picker& pk = lb->pk;
  pk.last_stage = PICK_KILLERS;
  // The phase counts slots examined and survives between calls, while the cursor walks backwards
  // and wraps. A cursor of 1 gives slots 1, 0, 2; one out of range starts at 2 and gives 2, 1, 0.
  while (pk.killer_phase < 3) {
    const int t = pk.killer_phase++;
    int c = pk.killer_cursor;
    if (c < 0 || c > 2) c = 2;
    const move_word m = pk.killers[c];
    if (t < 2) pk.killer_cursor = int8_t(c == 0 ? 2 : c - 1);
    if (m == 0 || is_hash(pk, m)) continue;
    if (is_pseudo_legal(m, pos, pos) && is_legal_stored(m, pos)) {
      pk.killer_tried[t] = m;
      return m;
    }
  }
  pk.stage = PICK_QUIET;
  return 0;
}

move_word next_deferred(move_list_block* lb, position* pos) {
  move_picker& pk = lb->pk;
  // The read cursor lives in the list block. The top picker draws from here during the quiet stage
  // as well as afterwards, and the shared cursor keeps a move from coming out twice.
  while (lb->rdCP2 < lb->cntCP2) {
    const move_word m = entry_move(lb->CP2[lb->rdCP2++]);
    if (m == 0 || is_hash(pk, m)) continue;
    if (is_legal_generated(m, pos)) {
      pk.last_stage = PICK_DEFERRED;
      return m;
    }
  }
  return 0;
}

// Parks the picker: a further call finds no stage to run and returns 0 again.
move_word finish(move_picker& pk) {
  pk.stage = PICK_DONE_NEXT;
  pk.last_stage = PICK_DONE;
  return 0;
}

// In check: the hash move if it answers the check, then the evasions.
move_word next_evasion(move_list_block* lb, uint32_t probe, position* pos) {
  move_picker& pk = lb->pk;
  // Whatever stage the node started with, the first call lands here and switches to evasions, so
  // the hash move gets a single try. The null-move and killer stages are bypassed in check.
  if (pk.stage != PICK_EVASIONS && pk.stage != PICK_DONE_NEXT) {
    pk.stage = PICK_EVASIONS;
    pk.last_stage = PICK_HASH;
    const move_word m = entry_move_word(probe, pos);
    if (m != 0 && move_kind_of(m) != NULL_MOVE) {
      ++search_stats.ht_move_tries;
      if (is_pseudo_legal(m, pos, pos) && is_legal_evasion(m, pos)) {
        pk.hash_move = m;
        ++search_stats.ht_moves;
        return m;
      }
    }
  }
  if (pk.stage == PICK_EVASIONS) {
    if (!pk.captures_generated) {
      build_attack_maps(pos);
      lb->rdCP1 = lb->cntCP1 = 0;
      lb->rdCP2 = lb->cntCP2 = 0;
      gen_evasions(0, pos);
      pk.captures_generated = 1;
    }
    pk.last_stage = PICK_EVASIONS;
    // Evasions go out without a legality test of their own, as the quiescence picker also does in
    // check.
    while (lb->rdCP1 < lb->cntCP1) {
      const move_word m = entry_move(lb->CP1[lb->rdCP1++]);
      if (m == 0 || is_hash(pk, m)) continue;
      return m;
    }
  }
  return finish(pk);
}

// Zeroes the first entry equal to m from the cursor on; true when found.
bool remove_move(uint64_t* list, int32_t rd, int32_t cnt, move_word m) {
  for (int32_t i = rd; i < cnt; ++i) {
    if (list[i] && same(entry_move(list[i]), m)) {
      // Zeroing in place keeps the cursor and count valid; the loops that read these lists step
      // over zero entries.
      list[i] = 0;
      return true;
    }
  }
  return false;
}

// The previous iteration's costliest root moves, each once. A remembered
// move is handed out only while it is still in this root's lists, so a
// stale block can never put an illegal move first.
move_word next_remembered(move_list_block* lb) {
  move_picker& pk = lb->pk;
  root_time_block& prev = root_time_list[1 - (root_time_parity & 1)];
  while (prev.remaining > 0 && prev.taken < int32_t(remembered_limit)) {
    // Taking the move consumes its entry even if it is then skipped, which is what brings the loop
    // to its end.
    const move_word m = root_time_take_max();
    if (m == 0) break;
    if (is_hash(pk, m) || is_killer_tried(pk, m)) continue;
    // Both lists are searched without a shortcut, so the move cannot come out a second time from
    // either.
    const bool in_quiet = remove_move(lb->NCP, lb->rdNCP, lb->cntNCP, m);
    const bool in_deferred = remove_move(lb->CP2, lb->rdCP2, lb->cntCP2, m);
    if (!in_quiet && !in_deferred) continue;
    ++prev.taken;
    log_flow("        Ruch wybrany na podstawie czasu\n", 1);
    pk.last_stage = PICK_QUIET;
    return m;
  }
  return 0;
}

// The quiet list is handed out in the order that bubble passes over its
// unread part give, one pass per pick until a pass exchanges nothing. Such
// passes move only strictly greater entries forward, so that order is the
// stable descending sort by key and score. Most nodes cut on their first
// quiet move: the first pick makes one pass, the second sorts the rest
// once, which gives the same order at a fraction of the passes.
enum : int32_t { QUIET_SORT_DONE = 0, QUIET_SORT_FIRST_PASS = 1, QUIET_SORT_REST = 2 };

void order_quiet_rest(move_list_block* lb) {
  move_picker& pk = lb->pk;
  uint64_t* rest = lb->NCP + lb->rdNCP;
  const int n = lb->cntNCP - lb->rdNCP;
  // With keys 5, 9, 7 the first call brings 9 to the front, and the second sorts what is left so
  // that 7 precedes 5. A first pass without an exchange proves the list is in order, and no sort
  // follows.
  if (pk.quiet_sort_pending == QUIET_SORT_FIRST_PASS) {
    pk.quiet_sort_pending = list_bubble_pass(rest, n) ? QUIET_SORT_REST : QUIET_SORT_DONE;
  } else if (pk.quiet_sort_pending == QUIET_SORT_REST) {
    list_sort_by_key(rest, n);
    pk.quiet_sort_pending = QUIET_SORT_DONE;
  }
}

}  // namespace

void remove_from_quiet_list(move_list_block* lb, move_word m) { remove_move(lb->NCP, lb->rdNCP, lb->cntNCP, m); }
void remove_from_deferred_list(move_list_block* lb, move_word m) { remove_move(lb->CP2, lb->rdCP2, lb->cntCP2, m); }

// A stage that runs dry sets the next one and breaks, and the loop carries on with it in the same
// call. A stage that yields a move returns with its cursors kept, so the next call resumes there.
// The caller has to set the first stage and clear the generated flags for a new node.
move_word next_move_mid(move_list_block* lb, uint32_t probe, trgtk_record* tk, position* pos) {
  move_picker& pk = lb->pk;
  if (pos->ply[pos->crntply].incheck) return next_evasion(lb, probe, pos);
  for (;;) {
    switch (pk.stage) {
      case PICK_NULL: {
        pk.stage = PICK_HASH;
        // The plain comparisons stand first because null_move_wanted may build attack maps and
        // evaluate the position. If any of them fails, the loop goes straight on to the hash move.
        if (pk.node_type != NT_PV && non_pawn_material(pos) > 1200 && iteration_depth >= 6 && pk.remaining >= 2 &&
            pk.futility == 0 && !(pos->pflg & F_null_move) && null_move_wanted(lb, probe, 100, pos))
          return offer_null(lb, pos);
        break;
      }
      case PICK_HASH: {
        const move_word m = try_hash_move(lb, probe, pos);
        if (m) return m;
        break;
      }
      case PICK_CAPTURES: {
        if (!pk.captures_generated) {
          lb->rdCP1 = lb->cntCP1 = 0;
          // CP2 is emptied here rather than at the deferred stage, so what is put aside from now
          // on is still there when that stage reads it.
          lb->rdCP2 = lb->cntCP2 = 0;
          build_attack_maps(pos);
          gen_captures(0, 0, pos);
          pk.captures_generated = 1;
        }
        pk.last_stage = PICK_QCAPTURES;
        while (lb->rdCP1 < lb->cntCP1) {
          const move_word m = entry_move(lb->CP1[lb->rdCP1++]);
          if (m == 0 || is_hash(pk, m)) continue;
          // Legality is tested as a move is picked, so a node that cuts early does not pay for the
          // rest of the list.
          if (is_legal_generated(m, pos)) return m;
        }
        pk.stage = PICK_KILLERS;
        break;
      }
      case PICK_KILLERS: {
        const move_word m = next_killer(lb, pos);
        if (m) return m;
        break;
      }
      case PICK_QUIET: {
        if (!pk.quiet_generated) {
          // The record of the enemy king must be filled before gen_quiet, which takes it as input.
          fill_trgtk(int(pos->ksq[pos->stm ^ 1]), tk, pos->stm ^ 1, pos);
          lb->rdNCP = lb->cntNCP = 0;
          build_attack_maps(pos);
          gen_quiet(tk, pos);
          pk.quiet_generated = 1;
          pk.quiet_sort_pending = QUIET_SORT_FIRST_PASS;
        }
        pk.last_stage = PICK_QUIET;
        while (lb->rdNCP < lb->cntNCP) {
          // Called before the read and not once for the list, since the ordering covers just the
          // part from the cursor on.
          order_quiet_rest(lb);
          const move_word m = entry_move(lb->NCP[lb->rdNCP++]);
          if (m == 0 || is_hash(pk, m) || is_killer_tried(pk, m)) continue;
          if (is_legal_generated(m, pos)) return m;
        }
        pk.stage = PICK_DEFERRED;
        break;
      }
      case PICK_DEFERRED: {
        pk.last_stage = PICK_DEFERRED;
        const move_word m = next_deferred(lb, pos);
        if (m) return m;
        return finish(pk);
      }
      default:
        return finish(pk);
    }
  }
}

move_word next_move_top(move_list_block* lb, uint32_t probe, position* pos) {
  move_picker& pk = lb->pk;
  // Parking the picker ends this node's move loop even if the stop flag were cleared later.
  if (ctl_stopnow) return finish(pk);
  if (pos->ply[pos->crntply].incheck) return next_evasion(lb, probe, pos);
  const uint32_t ply = pos->crntply;
  for (;;) {
    switch (pk.stage) {
      case PICK_NULL: {
        pk.stage = PICK_HASH;
        // Stricter than the main search in ply, depth and material, but with a margin of 300: for
        // beta 50 a static score of -250 still passes the threat test.
        if (pk.node_type != NT_PV && ply >= 3 && iteration_depth >= 7 && non_pawn_material(pos) > 2100 &&
            !(pos->pflg & F_null_move) && null_move_wanted(lb, probe, 300, pos))
          return offer_null(lb, pos);
        break;
      }
      case PICK_HASH: {
        const move_word m = try_hash_move(lb, probe, pos);
        if (m) return m;
        break;
      }
      case PICK_CAPTURES: {
        if (!pk.captures_generated) {
          lb->rdCP1 = lb->cntCP1 = 0;
          lb->rdCP2 = lb->cntCP2 = 0;
          build_attack_maps(pos);
          // The second argument shrinks with the ply: 399 at ply 1, 199 at plies 2 and 3, 133 at
          // ply 4. The first is set for plies below 4.
          gen_captures(ply < 4 ? 1 : 0, int(399 / (ply / 2 + 1)), pos);
          pk.captures_generated = 1;
        }
        pk.last_stage = PICK_QCAPTURES;
        while (lb->rdCP1 < lb->cntCP1) {
          const move_word m = entry_move(lb->CP1[lb->rdCP1++]);
          if (m == 0 || is_hash(pk, m)) continue;
          if (is_legal_generated(m, pos)) return m;
        }
        pk.stage = PICK_KILLERS;
        break;
      }
      case PICK_KILLERS: {
        const move_word m = next_killer(lb, pos);
        if (m) return m;
        break;
      }
      case PICK_QUIET: {
        if (!pk.quiet_generated) {
          lb->rdNCP = lb->cntNCP = 0;
          build_attack_maps(pos);
          gen_quiet_full(pos);
          pk.quiet_generated = 1;
          pk.quiet_stage_count = 0;
        }
        // This runs after generation because a remembered move must be found in the lists. It is
        // asked again on every call, so the remembered moves come before the other quiet ones.
        if (ply == 1 && iteration_depth >= 8 && use_remembered_moves) {
          const move_word m = next_remembered(lb);
          if (m) {
            ++pk.quiet_stage_count;
            return m;
          }
        }
        // Mixes deferred captures into the quiet moves: after four moves one deferred is tried,
        // and as it counts too, three quiet moves follow before the next, at a count of 8.
        if (pk.quiet_stage_count > 0 && pk.quiet_stage_count % 4 == 0 && lb->rdCP2 < lb->cntCP2) {
          const move_word m = next_deferred(lb, pos);
          if (m) {
            ++pk.quiet_stage_count;
            return m;
          }
        }
        pk.last_stage = PICK_QUIET;
        // There is no sorting step here; the moves go out in the order gen_quiet_full left them.
        while (lb->rdNCP < lb->cntNCP) {
          const move_word m = entry_move(lb->NCP[lb->rdNCP++]);
          if (m == 0 || is_hash(pk, m) || is_killer_tried(pk, m)) continue;
          if (is_legal_generated(m, pos)) {
            ++pk.quiet_stage_count;
            return m;
          }
        }
        pk.stage = PICK_DEFERRED;
        break;
      }
      case PICK_DEFERRED: {
        pk.last_stage = PICK_DEFERRED;
        const move_word m = next_deferred(lb, pos);
        if (m) return m;
        return finish(pk);
      }
      default:
        return finish(pk);
    }
  }
}

move_word next_move_quiescence(move_list_block* lb, trgtk_record* tk, int in_check, position* pos) {
  move_picker& pk = lb->pk;
  if (!pk.captures_generated) {
    pk.captures_generated = 1;
    const uint32_t o = pos->stm ^ 1;
    // Needed ahead of the filter, because gives_direct_check reads this record.
    fill_trgtk(int(pos->ksq[o]), tk, o, pos);
    lb->rdCP1 = lb->cntCP1 = 0;
    if (in_check) {
      gen_evasions(0, pos);
    } else {
      gen_captures_qs(pos);
      if (pk.qs_checks) gen_safe_checks_qs(pos);
      int dropped = 0;
      const bool strict = pk.qs_sure_gain != 0;
      for (int32_t i = 0; i < lb->cntCP1; ++i) {
        move_word m = entry_move(lb->CP1[i]);
        if (!(m & MV_CHECK)) {
          m |= gives_direct_check(m, tk);
          // Only the low 32 bits, the move word, are replaced; the upper half of the entry is kept
          // for the sort.
          lb->CP1[i] = (lb->CP1[i] & ~uint64_t{0xffffffff}) | m;
        }
        const uint32_t k = move_kind_of(m);
        if (kind_may_lose[k] && (m & MV_UNCLEAR)) {
          int v;
          if (capture_needs_see(m, pos)) {
            v = see(m, pos);
            // The sign is turned for Black so that a positive value is a gain for the side to
            // move.
            if (pos->stm == BLK) v = -v;
          } else {
            // Without an exchange search the mover is counted as lost: victim less mover.
            v = piece_value[kind_victim[k]] - piece_value[kind_mover[k]];
          }
          const bool check = (m & MV_CHECK) != 0;
          // In strict mode a quiet capture worth 300 is dropped, while one that gives check stays
          // unless it loses material.
          const bool drop = strict ? (check ? v < 0 : v < 400) : v < 0;
          if (drop) {
            lb->CP1[i] = 0;
            ++dropped;
          }
        }
      }
      search_stats.fut_qsce_moves += uint32_t(dropped);
      search_stats.qsce_move_tries += uint32_t(dropped);
      // The generators leave the list in their own order: the sort ranks it
      // and puts the zeroed entries last.
      list_sort_by_word(lb->CP1, lb->cntCP1);
      lb->cntCP1 -= dropped;
    }
    pk.last_stage = PICK_QCAPTURES;
  }
  while (lb->rdCP1 < lb->cntCP1) {
    const move_word m = entry_move(lb->CP1[lb->rdCP1++]);
    if (m == 0) continue;
    if (in_check || is_legal_generated(m, pos)) {
      pk.last_stage = PICK_QCAPTURES;
      return m;
    }
  }
  pk.last_stage = PICK_DONE;
  return 0;
}

move_word root_time_take_max() {
  root_time_block& b = root_time_list[1 - (root_time_parity & 1)];
  const int32_t n = b.n < ROOT_TIME_MOVES ? b.n : ROOT_TIME_MOVES;
  int best = -1;
  // Starting from 0 with a strict comparison leaves out consumed entries, and between equal counts
  // the earlier one wins.
  uint64_t most = 0;
  for (int i = 0; i < n; ++i) {
    if (b.cycles[i] > most) {
      most = b.cycles[i];
      best = i;
    }
  }
  if (best < 0) {
    // Nothing with cycles left: the remembered-move phase is over.
    b.remaining = 0;
    return 0;
  }
  const move_word m = b.move[best];
  b.cycles[best] = 0;
  b.move[best] = 0;
  --b.remaining;
  return m;
}

// Reads last_stage, which describes the latest move handed out, so it has to be called before the
// same picker is asked for another move.
void root_time_add(move_word m, uint64_t cycles, const move_list_block* lb) {
  if (lb->pk.last_stage == PICK_QCAPTURES) return;
  root_time_block& b = root_time_list[root_time_parity & 1];
  if (b.n >= ROOT_TIME_MOVES) return;
  b.move[b.n] = m;
  b.cycles[b.n] = cycles;
  ++b.n;
  ++b.remaining;
}
