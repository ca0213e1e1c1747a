#include "movegen/attacks.h"

#include "board/bits.h"
#include "board/make.h"
#include "eval/phase.h"

namespace {

constexpr bitboard bit(int s) { return bitboard{1} << s; }
constexpr int MAX_LISTED = 10;  // two originals and eight promoted pawns

template <uint32_t CLS>
inline bitboard piece_attack(const position* pos, int s) {
  if constexpr (CLS == KNIGHT) return knight_attacks[s];
  else if constexpr (CLS == BISHOP) return bishop_attacks_of(pos, s);
  else if constexpr (CLS == ROOK) return rook_attacks_of(pos, s);
  else return queen_attacks_of(pos, s);
}

// One class of one colour. White's pieces are listed from its back rank up
// (highest square first), Black's likewise from its own back rank: the list
// order decides the order of every generator that walks these lists.
// The set-up refuses more than ten of a class; should one slip through, the
// unions still see every piece and only the per-piece lists stop at ten.
template <uint32_t C, uint32_t CLS>
void map_class(const position* pos, uint8_t& cnt, uint8_t* fld, bitboard* atk, bitboard& all, bitboard& atkBC) {
  bitboard b = piece_board(pos, CLS)[C];
  bitboard u = 0;
  int n = 0;
  while (b) {
    const int s = C == WHT ? pop_msb(&b) : pop_lsb(&b);
    const bitboard a = piece_attack<CLS>(pos, s);
    TARVISH_ASSERT(n < MAX_LISTED);
    if (n < MAX_LISTED) {
      fld[n] = uint8_t(s);
      atk[n] = a;
      ++n;
    }
    u |= a;
  }
  cnt = uint8_t(n);
  all = u;
  atkBC |= u;
}

template <uint32_t C, uint32_t CLS>
void map_class_of(const position* pos, btbat_maps& bt) {
  if constexpr (CLS == KNIGHT) map_class<C, CLS>(pos, bt.cntS[C], bt.fldS[C], bt.atkS[C], bt.atkAllS[C], bt.atkBC[C]);
  else if constexpr (CLS == BISHOP) map_class<C, CLS>(pos, bt.cntG[C], bt.fldG[C], bt.atkG[C], bt.atkAllG[C], bt.atkBC[C]);
  else if constexpr (CLS == ROOK) map_class<C, CLS>(pos, bt.cntW[C], bt.fldW[C], bt.atkW[C], bt.atkAllW[C], bt.atkBC[C]);
  else map_class<C, CLS>(pos, bt.cntH[C], bt.fldH[C], bt.atkH[C], bt.atkAllH[C], bt.atkBC[C]);
}

// Each class first for White, then for Black.
template <uint32_t CLS>
void map_both_colours(const position* pos, btbat_maps& bt) {
  map_class_of<WHT, CLS>(pos, bt);
  map_class_of<BLK, CLS>(pos, bt);
}

// Records a checker; returns true once the second one is found.
inline bool add_checker(uint32_t& w, int& first, uint32_t cls, int s) {
  if (!(w & CHECK_SINGLE)) {
    w = CHECK_SINGLE | (cls << 2) | (uint32_t(s) << 5);
    first = s;
    return false;
  }
  w |= CHECK_DOUBLE | (cls << 11) | (uint32_t(s) << 14);
  return true;
}

}  // namespace

void build_attack_maps(position* pos) {
  btbat_maps& bt = pos->ply[pos->crntply].btbat;
  if (bt.ready != 0) return;
  bt.ready = 1;

  const bitboard occ = pos->brd, pw = pos->brdP[WHT], pb = pos->brdP[BLK];
  bt.movP1[WHT] = (pw >> 8) & ~occ;
  bt.movP2[WHT] = ((((pw & 0x00FF000000000000ull) >> 8) & bt.movP1[WHT]) >> 8) & ~occ;
  bt.movP1[BLK] = (pb << 8) & ~occ;
  bt.movP2[BLK] = ((((pb & 0x000000000000FF00ull) << 8) & bt.movP1[BLK]) << 8) & ~occ;
  bt.atklP[WHT] = (pw & 0xFEFEFEFEFEFEFEFEull) >> 9;
  bt.atkrP[WHT] = (pw & 0x7F7F7F7F7F7F7F7Full) >> 7;
  bt.atklP[BLK] = (pb & 0x7F7F7F7F7F7F7F7Full) << 9;
  bt.atkrP[BLK] = (pb & 0xFEFEFEFEFEFEFEFEull) << 7;
  for (uint32_t c = WHT; c <= BLK; ++c) {
    bt.atkAllP[c] = bt.atklP[c] | bt.atkrP[c];
    bt.atkBC[c] = bt.atkAllP[c];
  }

  map_both_colours<KNIGHT>(pos, bt);
  map_both_colours<BISHOP>(pos, bt);
  map_both_colours<ROOK>(pos, bt);
  map_both_colours<QUEEN>(pos, bt);

  for (uint32_t c = WHT; c <= BLK; ++c) {
    TARVISH_ASSERT(popcount(pos->brdK[c]) == 1);
    const int k = lsb(pos->brdK[c]);
    bt.fldK[c] = uint8_t(k);
    bt.atkK[c] = king_attacks[k];
    bt.atkBC[c] |= bt.atkK[c];
  }

  update_game_phase(pos);
}

int compute_check_state(int refresh, position* pos) {
  ply_state& ps = pos->ply[pos->crntply];
  const uint32_t s = pos->stm, o = s ^ 1;
  const int K = int(pos->ksq[s]);
  trgtk_record& t = ps.TrgtK;
  if (refresh) {
    t.ready = 0;
    fill_trgtk(K, &t, s, pos);
  }

  uint32_t w = 0;
  int first = 0;
  const bitboard qo = pos->brdH[o];
  bitboard sliders = ((qo | pos->brdG[o]) & t.brdchkG) | ((qo | pos->brdW[o]) & t.brdchkW);
  bool two = false;
  while (sliders && !two) {
    const int q = pop_lsb(&sliders);
    const uint32_t cls = (qo & bit(q)) ? QUEEN : (pos->brdW[o] & bit(q)) ? ROOK : BISHOP;
    two = add_checker(w, first, cls, q);
  }
  // No game gives check with two knights or two pawns, but a set-up
  // position can: each counts, or a capture of one would pass as an answer.
  for (bitboard n = pos->brdS[o] & t.brdchkS; n && !two;) two = add_checker(w, first, KNIGHT, pop_lsb(&n));
  for (bitboard p = pos->brdP[o] & t.brdchkP; p && !two;) two = add_checker(w, first, PAWN, pop_lsb(&p));

  ps.incheck = w;
  ps.coverbrd = 0;
  ps.bindbrd = 0;
  if (w & CHECK_DOUBLE) return 1;
  if (w & CHECK_SINGLE) ps.coverbrd = line_segment[K][first] & ~bit(K);

  // A pinned piece is the first own piece on a king line whose next piece
  // beyond it is an enemy slider of that line's kind.
  const bitboard own = pos->brdBC[s];
  bitboard bind = 0;
  const bitboard diag_enemy = qo | pos->brdG[o];
  if (diag_enemy) {
    bitboard cand = own & t.brdchkG;
    while (cand) {
      const int p = pop_lsb(&cand);
      if (!(beyond_squares[K][p] & diag_enemy)) continue;
      const bitboard a =
          square_relation[K][p] == REL_DIAG_A1H8 ? diag45r_attacks_of(pos, p) : diag45l_attacks_of(pos, p);
      if (diag_enemy & a & full_line[K][p]) bind |= bit(p);
    }
  }
  const bitboard straight_enemy = qo | pos->brdW[o];
  if (straight_enemy) {
    bitboard cand = own & t.brdchkW;
    while (cand) {
      const int p = pop_lsb(&cand);
      if (!(beyond_squares[K][p] & straight_enemy)) continue;
      const bitboard a = square_relation[K][p] == REL_RANK ? rank_attacks_of(pos, p) : file_attacks_of(pos, p);
      if (straight_enemy & a & full_line[K][p]) bind |= bit(p);
    }
  }
  ps.bindbrd = bind;
  return w ? 1 : 0;
}

int is_in_check(position* pos) {
  trgtk_record& t = pos->ply[pos->crntply].TrgtK;
  if (t.ready != 1) fill_trgtk_king(&t, pos);
  const uint32_t o = pos->stm ^ 1;
  if (t.brdchkG & (pos->brdH[o] | pos->brdG[o])) return 1;
  if (t.brdchkW & (pos->brdH[o] | pos->brdW[o])) return 1;
  if (t.brdchkS & pos->brdS[o]) return 1;
  if (t.brdchkP & pos->brdP[o]) return 1;
  return 0;
}

bitboard double_check_king_targets(const ply_state& ps, const position* pos, uint32_t c) {
  const btbat_maps& bt = ps.btbat;
  const uint32_t w = ps.incheck;
  const int K = bt.fldK[c];
  const auto slider_at = [](uint32_t cls, int s) {
    return cls == BISHOP || cls == ROOK || cls == QUEEN ? bitboard{1} << s : 0;
  };
  const bitboard sliders = slider_at(checker1_class(w), checker1_square(w)) | slider_at(checker2_class(w), checker2_square(w));
  bitboard targets = bt.atkK[c] & ~pos->brdBC[c] & ~bt.atkBC[c ^ 1];
  for (bitboard rest = targets; rest;) {
    const int t = pop_lsb(&rest);
    // With the king gone from K, a slider behind it would reach t.
    if (beyond_squares[t][K] & sliders) targets &= ~(bitboard{1} << t);
  }
  return targets;
}
