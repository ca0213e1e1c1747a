// Quiet moves of principal-variation nodes and of the game position: the
// same moves as gen_quiet, judged with the exchange on contested squares and
// with the side's most valuable threatened piece in view, then sorted.
#include "board/bits.h"
#include "movegen/quiet.h"
#include "movegen/quiet_common.h"
#include "movegen/quiet_targets.h"

using namespace quiet_detail;

namespace {

// Indexed by piece class. A larger v leaves less weight for square preference: (16 - v) / 2 is 5
// for a minor piece, 3 for a rook and 0 for the queen.
struct class_consts {
  int vk, v, d;
};
// victim_key, quiet_class_value and the threat penalty step per class.
constexpr class_consts full_consts[5] = {{0, 0, 0}, {3, 6, 6}, {3, 6, 6}, {7, 10, 4}, {15, 16, 4}};

// Square of the most valuable own piece that stands threatened, or -1.
int threatened_square(const position* pos, const btbat_maps& bt, uint32_t s) {
  const uint32_t o = 1 - s;
  const bitboard pieces = pos->brdS[s] | pos->brdG[s] | pos->brdW[s] | pos->brdH[s];
  const bitboard hanging = pieces & bt.atkBC[o] & ~bt.atkBC[s];
  const bitboard by_p = bt.atkAllP[o];
  const bitboard by_minor = bt.atkAllS[o] | bt.atkAllG[o];
  // The order is the priority: the first non-empty set decides, and within it the highest-numbered
  // square. A queen attacked by a pawn is reported before a hanging rook, while a defended rook
  // attacked by a minor piece comes last.
  const bitboard sets[8] = {
      pos->brdH[s] & hanging,
      pos->brdH[s] & (by_p | by_minor | bt.atkAllW[o]),
      pos->brdW[s] & hanging,
      pos->brdW[s] & by_p,
      (pos->brdS[s] | pos->brdG[s]) & hanging,
      pos->brdS[s] & by_p,
      pos->brdG[s] & by_p,
      pos->brdW[s] & by_minor,
  };
  for (bitboard b : sets)
    if (b) return msb(b);
  return -1;
}

}  // namespace

// Appends to the current ply's lists without clearing them and reads that ply's btbat, which must
// already describe the position.
void gen_quiet_full(position* pos) {
  // gen_quiet may have left rewritten bishop flags in the shared tables. save_quiet_target_squares
  // must have run earlier, since the copy holds only zeros until then.
  restore_quiet_target_squares();
  ply_state& ps = pos->ply[pos->crntply];
  const btbat_maps& bt = ps.btbat;
  move_list_block& lb = ps.lists;
  const uint32_t s = pos->stm, o = 1 - s;
  const int phase = quiet_phase(pos);

  trgtk_record tk{};
  tk.ready = 0;
  fill_trgtk(int(bt.fldK[o]), &tk, o, pos);

  const int threat_sq = threatened_square(pos, bt, s);
  const bool threat = threat_sq >= 0;

  const bitboard X[2] = {piece_attacks(bt, WHT), piece_attacks(bt, BLK)};
  const bitboard enemy_atk = bt.atkBC[o];
  const bitboard rq_attacks = bt.atkAllW[s] | bt.atkAllH[s], rooks_queens = pos->brdW[s] | pos->brdH[s];
  const bitboard bq_attacks = bt.atkAllG[s] | bt.atkAllH[s], bishops_queens = pos->brdG[s] | pos->brdH[s];
  const bitboard by_p = bt.atkAllP[o], by_minor = bt.atkAllS[o] | bt.atkAllG[o];
  const bitboard threatened_of_class[5] = {
      0,
      pos->brdS[s] & by_p,
      pos->brdG[s] & by_p,
      pos->brdW[s] & (by_p | by_minor),
      pos->brdH[s] & (by_p | by_minor | bt.atkAllW[o]),
  };
  const bitboard enemy_rq = pos->brdW[o] | pos->brdH[o];
  // Enemy pieces whose attack keeps a piece's move worth while another
  // piece of ours stands threatened.
  const bitboard counter_targets[5] = {0, enemy_rq, enemy_rq, pos->brdH[o], pos->brdH[o] & ~bt.atkBC[o]};

  emit_castlings(pos, bt, lb);

  const uint8_t counts[5] = {0, bt.cntS[s], bt.cntG[s], bt.cntW[s], bt.cntH[s]};
  const uint8_t* const lists[5] = {nullptr, bt.fldS[s], bt.fldG[s], bt.fldW[s], bt.fldH[s]};
  const bitboard* const boards[5] = {nullptr, bt.atkS[s], bt.atkG[s], bt.atkW[s], bt.atkH[s]};
  for (uint32_t k = KNIGHT; k <= QUEEN; ++k) {
    const uint8_t* table = quiet_target_squares[quiet_piece_table(k, s, phase)].data();
    const class_consts cc = full_consts[k];
    // The mover's own class is left out, because its attack on the target ends when it lands there
    // and must not pass for support. A second piece of that class counts only through backed, from
    // behind the mover.
    bitboard guard = bt.atkAllP[s] | bt.atkK[s];
    if (k != KNIGHT) guard |= bt.atkAllS[s];
    if (k != BISHOP) guard |= bt.atkAllG[s];
    if (k != ROOK) guard |= bt.atkAllW[s];
    if (k != QUEEN) guard |= bt.atkAllH[s];
    const uint32_t kind = quiet_kind[k];
    for (int i = counts[k] - 1; i >= 0; --i) {
      const int f = lists[k][i];
      const bitboard fb = sq_bit(f);
      const bool in_p = (threatened_of_class[k] & fb) != 0;
      const bool other_threatened = threat && f != threat_sq;
      // The cost of a move while a piece stands threatened: -11 for a rook, or -7 - 4 + 3 = -8
      // when a cheaper enemy unit attacks that rook.
      const int penalty = -cc.vk - cc.d + (in_p ? cc.vk / 2 : 0);
      const bool counter = (boards[k][i] & counter_targets[k]) != 0;
      bitboard targets = boards[k][i] & ~pos->brd;
      while (targets) {
        const int t = pop_lsb(&targets);
        const bitboard tb = sq_bit(t);
        const int T = table[t];
        const move_word mv = kind | (uint32_t(f) << 6) | (uint32_t(t) << 12) | (s << 18);
        int raw;
        uint32_t flag;
        if (!(enemy_atk & tb)) {
          if (other_threatened) {
            raw = -cc.vk + (in_p ? cc.vk / 2 : 0);
            flag = MV_BAD;
          } else {
            // No enemy attacks t, so only the square preference counts: 5 or -5 for a minor piece,
            // 3 or -3 for a rook.
            raw = T ? (16 - cc.v) / 2 : -(16 - cc.v) / 2;
            flag = MV_GOOD;
          }
        } else {
          const uint8_t rel = square_relation[t][f];
          // A slider behind the mover supports t once the mover has gone ahead on their line: with
          // rooks on d1 and d2, the move d2-d5 is backed from d1.
          const bool backed =
              ((rel == REL_RANK || rel == REL_FILE) && (rq_attacks & fb) && (beyond_squares[t][f] & rooks_queens)) ||
              ((rel == REL_DIAG_A8H1 || rel == REL_DIAG_A1H8) && (bq_attacks & fb) &&
               (beyond_squares[t][f] & bishops_queens));
          if (!(guard & tb) && !backed) {
            raw = -(cc.vk + cc.d);
            flag = MV_BAD;
          } else {
            int x = see(mv, pos);
            if (s == BLK) x = -x;
            if (x < 0) {
              // Losses weigh fourfold in steps of 200 with the fraction dropped: -300 gives -4,
              // and -100 gives 0 though the move is still marked bad. The floor of -20 also takes
              // in the -3600 of a pinned mover leaving its line.
              const int e = x <= -1200 ? -20 : 4 * (x / 200);
              raw = threat ? e + penalty : e;
              flag = MV_BAD;
            } else {
              const int e = x / 200;
              if (other_threatened) {
                if (counter || gives_direct_check(mv, &tk)) {
                  raw = e + 5;
                  flag = MV_GOOD;
                } else {
                  raw = e + penalty;
                  flag = MV_BAD;
                }
              } else if (threat) {  // the threatened piece itself
                raw = e + 5;
                flag = MV_GOOD;
              } else {
                // A preferred square earns less here than an uncontested one, 2 instead of 5 for a
                // knight, while a poor one costs the same 5.
                raw = T ? e + ((16 - cc.v) >> 2) : e - (16 - cc.v) / 2;
                flag = 0;
              }
            }
          }
        }
        // Blocking the centre pawn still at home costs the bishop more.
        if (k == BISHOP) {
          if (s == WHT && ((t == 43 && (pos->brdP[WHT] & sq_bit(51))) || (t == 44 && (pos->brdP[WHT] & sq_bit(52)))))
            raw -= 5;
          if (s == BLK && ((t == 19 && (pos->brdP[BLK] & sq_bit(11))) || (t == 20 && (pos->brdP[BLK] & sq_bit(12)))))
            raw -= 5;
        }
        // The key fills bits 24 to 30. A raw of 5 becomes 37; a queen's -20 - 19 = -39 is held at
        // -31 and becomes 1.
        push_quiet(lb, mv | flag | (worth_key(raw) << 24), history_score(pos, f, t));
      }
    }
  }

  const uint8_t* pawn_table = quiet_target_squares[quiet_pawn_table(s, phase, bt.fldK[s])].data();
  const bitboard last_rank = s == WHT ? 0x00000000000000FFull : 0xFF00000000000000ull;
  const bitboard push_sets[2] = {bt.movP2[s], bt.movP1[s] & ~last_rank};
  // Square numbers fall towards rank 8, so a White push came from a higher one: e2-e4 has t = 36
  // and from = 52.
  const int offsets[2] = {s == WHT ? 16 : -16, s == WHT ? 8 : -8};
  for (int j = 0; j < 2; ++j) {
    bitboard targets = push_sets[j];
    while (targets) {
      const int t = pop_msb(&targets);
      const int from = t + offsets[j];
      const bitboard tb = sq_bit(t);
      const int p = popcount(pawn_attacks_by_side[t][s] & pos->brdP[o]);
      const push_verdict pv = pawn_push_verdict(pawn_table[t] != 0, p, (bt.atkAllP[s] & tb) != 0,
                                                (X[s] & tb) != 0, (X[o] & tb) != 0, (rq_attacks & sq_bit(from)) != 0);
      push_quiet(lb, make_move_word(P_MOVE, from, t, s, pv.key) | pv.flag, history_score(pos, from, t));
    }
  }

  static const uint32_t king_keys[3] = {12, 23, 37};
  // The side is not in check, so no enemy line runs on through the king's square and the maps made
  // with the king in place suffice.
  bitboard steps = bt.atkK[s] & ~pos->brd & ~enemy_atk;
  const int ks = bt.fldK[s];
  while (steps) {
    const int t = pop_lsb(&steps);
    push_quiet(lb, make_move_word(K_MOVE, ks, t, s, king_keys[phase]) | MV_GOOD, history_score(pos, ks, t));
  }

  // Castling, piece, pawn and king keys share one scale, so a single sort ranks them together: the
  // best pawn push has 47, short castling 42.
  list_sort_by_key(lb.NCP, lb.cntNCP);
}
