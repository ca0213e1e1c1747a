// Answers to a check. Pinned pieces never move and the king avoids attacked
// squares and the checking line, so what is listed here is legal; the list
// of the game position in check is taken as it stands.
#include "board/bits.h"
#include "movegen/movegen.h"

namespace {

constexpr bitboard bit(int s) { return bitboard{1} << s; }
constexpr bitboard FILE_A = 0x0101010101010101ull, FILE_H = 0x8080808080808080ull;
constexpr uint32_t GOOD = MV_GOOD | MV_TACTICAL;

bool is_slider(uint32_t cls) { return cls == BISHOP || cls == ROOK || cls == QUEEN; }

bool is_underpromotion(uint32_t kind) {
  return kind_promotes[kind] && kind_promoted_class[kind] != QUEEN;
}

template <uint32_t C>
void gen_double_check(const ply_state& ps, move_list_block& lb, const position* pos) {
  constexpr uint32_t o = C ^ 1;
  const int K = ps.btbat.fldK[C];
  bitboard targets = double_check_king_targets(ps, pos, C);
  while (targets) {
    const int t = pop_lsb(&targets);
    const bitboard tb = bit(t);
    if (pos->brdBC[o] & tb)
      push_cp1(lb, make_move_word(capture_kind[KING][victim_class_at(pos, o, tb)], K, t, C, 0) | GOOD);
    else
      push_cp1(lb, make_move_word(K_MOVE, K, t, C, 32) | MV_GOOD);
  }
}

// A pawn arriving on the last rank: the queen, and with under-promotions on
// the other three pieces. No MV_GOOD: such a pawn stands where the checker
// can often take it.
inline void push_promotions(move_list_block& lb, const uint8_t* kinds, int f, int t, uint32_t c, int under) {
  push_cp1(lb, make_move_word(kinds[PROMO_QUEEN], f, t, c, 0) | MV_TACTICAL);
  if (!under) return;
  push_cp1(lb, make_move_word(kinds[PROMO_KNIGHT], f, t, c, 0) | MV_TACTICAL);
  push_cp1(lb, make_move_word(kinds[PROMO_ROOK], f, t, c, 0) | MV_TACTICAL);
  push_cp1(lb, make_move_word(kinds[PROMO_BISHOP], f, t, c, 0) | MV_TACTICAL);
}

template <uint32_t C>
void gen_single_check(int under, ply_state& ps, position* pos) {
  constexpr uint32_t o = C ^ 1;
  constexpr bitboard last_rank = C == WHT ? 0x00000000000000FFull : 0xFF00000000000000ull;
  constexpr int from_left = C == WHT ? 9 : -9, from_right = C == WHT ? 7 : -7, from_push = C == WHT ? 8 : -8;
  const btbat_maps& bt = ps.btbat;
  move_list_block& lb = ps.lists;
  const uint32_t w = ps.incheck;
  const bitboard cover = ps.coverbrd, bind = ps.bindbrd;
  const bitboard own = pos->brdBC[C], E = pos->brdBC[o];
  const int K = bt.fldK[C], c1 = checker1_square(w);

  const struct {
    uint32_t cls;
    int n;
    const uint8_t* fld;
    const bitboard* atk;
  } classes[4] = {{KNIGHT, bt.cntS[C], bt.fldS[C], bt.atkS[C]},
                  {BISHOP, bt.cntG[C], bt.fldG[C], bt.atkG[C]},
                  {ROOK, bt.cntW[C], bt.fldW[C], bt.atkW[C]},
                  {QUEEN, bt.cntH[C], bt.fldH[C], bt.atkH[C]}};
  for (const auto& cl : classes) {
    for (int i = cl.n - 1; i >= 0; --i) {
      const int f = cl.fld[i];
      if (bind & bit(f)) continue;
      bitboard targets = cl.atk[i] & cover & ~own;
      while (targets) {
        const int t = pop_lsb(&targets);
        const bitboard tb = bit(t);
        if (E & tb)
          push_cp1(lb, make_move_word(capture_kind[cl.cls][victim_class_at(pos, o, tb)], f, t, C) | GOOD);
        else
          push_cp1(lb, make_move_word(quiet_kind[cl.cls], f, t, C) | MV_GOOD);
      }
    }
  }

  {
    const bool slider = is_slider(checker1_class(w));
    const uint8_t line = square_relation[c1][K];
    bitboard targets = bt.atkK[C] & ~own & ~bt.atkBC[o];
    while (targets) {
      const int t = pop_lsb(&targets);
      // In front of or behind the king on the checking line.
      if (slider && square_relation[c1][t] == line) continue;
      const bitboard tb = bit(t);
      if (E & tb)
        push_cp1(lb, make_move_word(capture_kind[KING][victim_class_at(pos, o, tb)], K, t, C) | GOOD);
      else
        push_cp1(lb, make_move_word(K_MOVE, K, t, C) | MV_GOOD);
    }
  }

  bitboard steps = bt.movP1[C] & cover;
  while (steps) {
    const int t = pop_lsb(&steps), f = t + from_push;
    if (bind & bit(f)) continue;
    if (bit(t) & last_rank) push_promotions(lb, promo_kind, f, t, C, under);
    else push_cp1(lb, make_move_word(P_MOVE, f, t, C) | MV_GOOD);
  }
  bitboard doubles = bt.movP2[C] & cover;
  while (doubles) {
    const int t = pop_lsb(&doubles), f = t + 2 * from_push;
    if (bind & bit(f)) continue;
    push_cp1(lb, make_move_word(P_MOVE, f, t, C) | MV_GOOD);
  }

  const bitboard dirs[2] = {bt.atklP[C], bt.atkrP[C]};
  const int offs[2] = {from_left, from_right};
  for (int d = 0; d < 2; ++d) {
    bitboard targets = cover & dirs[d] & E;
    while (targets) {
      const int t = pop_lsb(&targets), f = t + offs[d];
      if (bind & bit(f)) continue;
      const uint32_t v = victim_class_at(pos, o, bit(t));
      if (bit(t) & last_rank) push_promotions(lb, promo_capture_kind[v], f, t, C, under);
      else push_cp1(lb, make_move_word(capture_kind[PAWN][v], f, t, C) | GOOD);
    }
  }

  if ((pos->pflg & F_double_push) && c1 == move_to(pos->ply[pos->crntply - 1].move)) {
    const bitboard cb = bit(c1);
    bitboard cands = (((cb >> 1) & ~FILE_H) | ((cb << 1) & ~FILE_A)) & pos->brdP[C] & ~bind;
    while (cands) {
      const int p = pop_lsb(&cands);
      const move_word m = make_move_word(PXP_EP, p, c1 - from_push, C) | GOOD;
      // Only a set-up position can hide a bishop behind the checking pawn;
      // the game position's evasions are taken unpruned, so test it here.
      if (is_legal_generated(m, pos)) push_cp1(lb, m);
    }
  }

  // Keys from the exchange, as the mover's gain in pawns. Under-promotions
  // go last, behind every other answer.
  for (int j = 0; j < lb.cntCP1; ++j) {
    const move_word m = entry_move(lb.CP1[j]);
    const uint32_t kind = move_kind_of(m);
    uint32_t key;
    if (kind_mover[kind] == KING) {
      key = 64;
    } else if (is_underpromotion(kind)) {
      key = 0;
    } else {
      int e = see(m, pos);
      if (C == BLK) e = -e;
      e /= 200;
      e = e < -63 ? -63 : e > 63 ? 63 : e;
      key = uint32_t(64 + e);
    }
    lb.CP1[j] = make_entry(with_ordkey(m, key));
  }
  list_sort_by_word(lb.CP1, lb.cntCP1);
}

template <uint32_t C>
void gen_evasions_for(int under, position* pos) {
  ply_state& ps = pos->ply[pos->crntply];
  if (ps.incheck & CHECK_DOUBLE) gen_double_check<C>(ps, ps.lists, pos);
  else gen_single_check<C>(under, ps, pos);
}

}  // namespace

void gen_evasions(int underpromotions, position* pos) {
  if (pos->stm == WHT) gen_evasions_for<WHT>(underpromotions, pos);
  else gen_evasions_for<BLK>(underpromotions, pos);
}
