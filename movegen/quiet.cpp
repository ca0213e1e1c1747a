// Quiet moves of zero-window nodes: castlings, piece moves, pawn pushes and
// king steps, each keyed by a cheap judgement of its target square. The list
// is left unsorted; the picker draws from it one best entry at a time.
#include "board/bits.h"
#include "movegen/quiet.h"
#include "movegen/quiet_common.h"
#include "movegen/quiet_targets.h"

using namespace quiet_detail;

namespace {

const bitboard* attack_boards(const btbat_maps& bt, uint32_t c, uint32_t k) {
  switch (k) {
    case KNIGHT: return bt.atkS[c];
    case BISHOP: return bt.atkG[c];
    case ROOK: return bt.atkW[c];
    default: return bt.atkH[c];
  }
}
const uint8_t* square_list(const btbat_maps& bt, uint32_t c, uint32_t k) {
  switch (k) {
    case KNIGHT: return bt.fldS[c];
    case BISHOP: return bt.fldG[c];
    case ROOK: return bt.fldW[c];
    default: return bt.fldH[c];
  }
}

// Cheapest class of the opponent's attackers of t: pawn .. queen, else king.
int cheapest_attacker(const btbat_maps& bt, uint32_t o, bitboard t) {
  if (bt.atkAllP[o] & t) return PAWN;
  if (bt.atkAllS[o] & t) return KNIGHT;
  if (bt.atkAllG[o] & t) return BISHOP;
  if (bt.atkAllW[o] & t) return ROOK;
  if (bt.atkAllH[o] & t) return QUEEN;
  return KING;
}

// The own squares of a colour attacked by its pawns, king and every piece
// class but k: what still guards a square once a piece of class k moves there.
bitboard guards_except(const btbat_maps& bt, uint32_t c, uint32_t k) {
  bitboard g = bt.atkAllP[c] | bt.atkK[c];
  if (k != KNIGHT) g |= bt.atkAllS[c];
  if (k != BISHOP) g |= bt.atkAllG[c];
  if (k != ROOK) g |= bt.atkAllW[c];
  if (k != QUEEN) g |= bt.atkAllH[c];
  return g;
}

// The four bishop flags that follow the pawns: e3 (e6), then c4, d3, e2
// (c5, d6, e7).
constexpr int bishop_flag_squares[2][4] = {{44, 34, 43, 52}, {20, 26, 19, 12}};

// Rewrites the four bishop flags of the table for the pawns at hand: e3 is a
// good square only while the e-pawn has left e2; c4, d3 and e2 lose their
// worth in the opening when the king's fianchetto pawn stands on g3.
void adjust_bishop_table(uint8_t* table, const position* pos, uint32_t s) {
  const bitboard pawns = pos->brdP[s];
  const int* f = bishop_flag_squares[s];
  const int e_home = s == WHT ? 52 : 12, g_fianchetto = s == WHT ? 46 : 22, g_home = s == WHT ? 54 : 14;
  table[f[0]] = (pawns & sq_bit(e_home)) ? 0 : 1;
  const uint8_t v =
      ((pos->pflg & F_opening) && (pawns & sq_bit(g_fianchetto)) && !(pawns & sq_bit(g_home))) ? 0 : 1;
  table[f[1]] = table[f[2]] = table[f[3]] = v;
}

// The ending shares its bishop tables with the middle game but reads them as
// built: the flags a middle-game call rewrote go back to their start-up
// values, so that no call depends on the ones before it.
void restore_bishop_flags(int table_no, uint32_t s) {
  for (int sq : bishop_flag_squares[s])
    quiet_target_squares[table_no][sq] = pristine_quiet_target(table_no, sq);
}

}  // namespace

void emit_piece_quiet_moves(uint32_t c, uint32_t k, int n, const uint8_t* table, const btbat_maps& bt,
                            const bitboard* L, const bitboard moved_squares[2][5], int phase, bitboard rq_attacks,
                            bitboard rooks_queens, bitboard bq_attacks, bitboard bishops_queens,
                            move_list_block& lb, uint32_t side_bit, const trgtk_record* tk, position* pos) {
  const uint32_t o = 1 - c;
  const int v = quiet_class_value[k], w = quiet_target_weight[k];
  const bitboard enemy_atk = bt.atkBC[o];
  const bitboard own_guard = guards_except(bt, c, k);
  // Attackers that make standing on the from-square worse than fleeing.
  const bitboard cheaper = k == ROOK ? L[2] : k == QUEEN ? L[3] : L[0];
  const bitboard enemy_rq = pos->brdW[o] | pos->brdH[o], enemy_bq = pos->brdG[o] | pos->brdH[o];
  const bitboard* boards = attack_boards(bt, c, k);
  const uint8_t* squares = square_list(bt, c, k);
  const uint32_t kind = quiet_kind[k];
  for (int i = n - 1; i >= 0; --i) {
    const int f = squares[i];
    const bitboard fb = sq_bit(f);
    const int m = ((enemy_atk & fb) && (!(bt.atkBC[c] & fb) || (cheaper & fb))) ? (3 * v) / 4 : 0;
    const int t0 = (moved_squares[c][k] & fb) ? -v : 0;
    bitboard targets = boards[i] & ~pos->brd;
    while (targets) {
      const int t = pop_lsb(&targets);
      const bitboard tb = sq_bit(t);
      const int T = table[t];
      const uint8_t rel = square_relation[t][f];
      const bool straight = rel == REL_RANK || rel == REL_FILE;
      const bool diagonal = rel == REL_DIAG_A8H1 || rel == REL_DIAG_A1H8;
      int raw;
      uint32_t flag;
      if (!(enemy_atk & tb)) {
        raw = t0 + m + (T ? (18 - w) / 2 : -(w / 3));
        flag = MV_GOOD;
        // Fleeing along the line of the slider that attacks the piece.
        if (m != 0 && ((straight && (beyond_squares[t][f] & enemy_rq)) ||
                       (diagonal && (beyond_squares[t][f] & enemy_bq))))
          flag = MV_UNCLEAR;
      } else if (own_guard & tb) {
        const int a = cheapest_attacker(bt, o, tb);
        if (a < int(k)) {
          raw = t0 + m / 2 - T - 2 * (v - quiet_class_value[a]);
          flag = MV_BAD;
        } else {
          raw = phase == 0 ? t0 + m + (T - 1) * (v / 2) : t0 + m + ((16 - v) >> 2) + 5 * T - 5;
          flag = MV_UNCLEAR;
        }
      } else if ((straight && (rq_attacks & fb) && (beyond_squares[t][f] & rooks_queens)) ||
                 (diagonal && (bq_attacks & fb) && (beyond_squares[t][f] & bishops_queens))) {
        // A slider behind the piece guards the square once it has moved.
        raw = t0 + m / 4 + (T - 1) * (v / 2);
        flag = MV_UNCLEAR;
      } else {
        raw = t0 + m / 4 - 2 * v;
        flag = MV_BAD;
      }
      uint32_t key = worth_key(raw);
      move_word mv = kind | (uint32_t(f) << 6) | (uint32_t(t) << 12) | side_bit;
      if (flag != MV_BAD && gives_direct_check(mv, tk)) key = flag == MV_GOOD ? 96 : 64;
      push_quiet(lb, mv | flag | (key << 24), history_score(pos, f, t));
    }
  }
}

void emit_pawn_pushes(bitboard targets, uint32_t c, int offset, const uint8_t* table, const bitboard X[2],
                      bitboard rq_attacks, const btbat_maps& bt, move_list_block& lb, uint32_t side_bit,
                      position* pos) {
  const uint32_t o = 1 - c;
  const bitboard enemy_pawns = pos->brdP[o];
  while (targets) {
    const int t = pop_msb(&targets);
    const int from = t + offset;
    const bitboard tb = sq_bit(t);
    const int p = popcount(pawn_attacks_by_side[t][c] & enemy_pawns);
    const push_verdict pv = pawn_push_verdict(table[t] != 0, p, (bt.atkAllP[c] & tb) != 0, (X[c] & tb) != 0,
                                              (X[o] & tb) != 0, (rq_attacks & sq_bit(from)) != 0);
    const int fl = file_of(t);
    const uint32_t key = pv.key + ((fl == 0 || fl == 7) ? 1 : 0);
    push_quiet(lb, P_MOVE | (uint32_t(from) << 6) | (uint32_t(t) << 12) | side_bit | pv.flag | (key << 24),
               history_score(pos, from, t));
  }
}

void gen_quiet(const trgtk_record* tk, position* pos) {
  ply_state& ps = pos->ply[pos->crntply];
  const btbat_maps& bt = ps.btbat;
  move_list_block& lb = ps.lists;
  const uint32_t s = pos->stm, o = 1 - s;
  const uint32_t side_bit = s << 18;
  const int phase = quiet_phase(pos);

  bitboard L[6];
  L[0] = bt.atkAllP[o];
  L[1] = L[2] = L[0] | bt.atkAllS[o] | bt.atkAllG[o];
  L[3] = L[2] | bt.atkAllW[o];
  L[4] = L[3] | bt.atkAllH[o];
  L[5] = L[4] | bt.atkK[o];
  const bitboard X[2] = {piece_attacks(bt, WHT), piece_attacks(bt, BLK)};
  const bitboard rq_attacks = bt.atkAllW[s] | bt.atkAllH[s], rooks_queens = pos->brdW[s] | pos->brdH[s];
  const bitboard bq_attacks = bt.atkAllG[s] | bt.atkAllH[s], bishops_queens = pos->brdG[s] | pos->brdH[s];

  emit_castlings(pos, bt, lb);

  const uint8_t counts[5] = {0, bt.cntS[s], bt.cntG[s], bt.cntW[s], bt.cntH[s]};
  for (uint32_t k = KNIGHT; k <= QUEEN; ++k) {
    const int table_no = quiet_piece_table(k, s, phase);
    uint8_t* table = quiet_target_squares[table_no].data();
    if (k == BISHOP) {
      if (phase == 2)
        restore_bishop_flags(table_no, s);
      else
        adjust_bishop_table(table, pos, s);
    }
    if (counts[k] == 0) continue;
    emit_piece_quiet_moves(s, k, counts[k], table, bt, L, ps.moved_squares, phase, rq_attacks, rooks_queens,
                           bq_attacks, bishops_queens, lb, side_bit, tk, pos);
  }

  const uint8_t* pawn_table = quiet_target_squares[quiet_pawn_table(s, phase, bt.fldK[s])].data();
  const bitboard last_rank = s == WHT ? 0x00000000000000FFull : 0xFF00000000000000ull;
  emit_pawn_pushes(bt.movP2[s], s, s == WHT ? 16 : -16, pawn_table, X, rq_attacks, bt, lb, side_bit, pos);
  emit_pawn_pushes(bt.movP1[s] & ~last_rank, s, s == WHT ? 8 : -8, pawn_table, X, rq_attacks, bt, lb, side_bit,
                   pos);

  static const uint32_t king_keys[3] = {12, 27, 37};
  bitboard steps = bt.atkK[s] & ~pos->brd & ~bt.atkBC[o];
  const int ks = bt.fldK[s];
  while (steps) {
    const int t = pop_lsb(&steps);
    push_quiet(lb, make_move_word(K_MOVE, ks, t, s, king_keys[phase]) | MV_GOOD, history_score(pos, ks, t));
  }
}
