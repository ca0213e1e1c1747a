// King safety: development and castling of a side that has not castled,
// the king-danger index from the pawn cover, the king's square terms and
// the king attack.
#include "eval/side_view.h"
#include "eval/terms.h"

using namespace side;

// Sixteenths: 16 leaves the attack score as it is, 27 raises it by about 69 percent. Indexed
// through attack_scale_index by the danger of the attacked king.
const int king_attack_scale[32] = {16, 16, 16, 16, 17, 17, 18, 18, 19, 19, 20, 20, 21, 21, 22, 22,
                                   22, 23, 23, 24, 24, 25, 25, 26, 26, 27, 27, 27, 27, 27, 27, 27};

namespace {

// Castling flags of one side, named as White's.
struct castle_bits {
  // A set rook bit rules out castling with that rook; castling is gone once king_moved or both
  // rook bits are set.
  uint32_t king_moved, rook_a, rook_h, castled_k, castled_q;
};
template <uint32_t C>
constexpr castle_bits castle_flags = C == WHT ? castle_bits{F_Ke1, F_Wa1, F_Wh1, W_00, W_000}
                                              : castle_bits{F_Ke8, F_Wa8, F_Wh8, B_00, B_000};

// The square is named from White's side and mapped by rel_bit, so "d2" asked for Black means d7.
template <uint32_t C>
bool has(const bitboard b, const char (&white_name)[3]) {
  return (b & rel_bit<C>(sqn(white_name))) != 0;
}

inline int king_shelter_of(uint32_t c, int i) {
  return c == WHT ? king_shelter_w[shelter_index(i)] : king_shelter_b[shelter_index(i)];
}

// Returns a penalty from side C's own view; eval_development subtracts Black's. It runs only for a
// side that has not castled in the current position.
template <uint32_t C>
int development(const position* pos) {
  constexpr uint32_t O = opp<C>;
  constexpr castle_bits f = castle_flags<C>;
  const uint32_t flags = pos->pflg, root = root_pflg(pos);
  const bitboard pawns = pos->brdP[C];
  // A d- or e-pawn on its start square counts as blocked by a piece of either colour in front of
  // it.
  const bool blocked = (has<C>(pawns, "d2") && has<C>(pos->brd, "d3")) ||
                       (has<C>(pawns, "e2") && has<C>(pos->brd, "e3"));
  int t = blocked ? -12 : 0;
  // The value is assigned, not added: a blocked centre costs 18 here in place of 12, an unblocked
  // one 6.
  if constexpr (C == WHT) {
    // Only White's queen-pawn opening with c2 and a minor on c3 is judged.
    if (has<C>(pawns, "d4") && !has<C>(pawns, "e4") && has<C>(pawns, "c2") &&
        has<C>(pos->brdS[C] | pos->brdG[C], "c3"))
      t = blocked ? -18 : -6;
  }
  // Minors left at home cost 6 each only once the queen has left d1, up to 24 in all.
  if (!has<C>(pos->brdH[C], "d1")) {
    if (has<C>(pos->brdS[C], "g1")) t -= 6;
    if (has<C>(pos->brdS[C], "b1")) t -= 6;
    if (has<C>(pos->brdG[C], "f1")) t -= 6;
    if (has<C>(pos->brdG[C], "c1")) t -= 6;
  }
  const pht_entry& e = pos->pawn_entry;
  const int shel_k = C == WHT ? e.shelWk : e.shelBk, shel_q = C == WHT ? e.shelWq : e.shelBq;
  const bool root_castled = root & (f.castled_k | f.castled_q);
  // Exactly one castling side is left. If its shelter index is the higher, thus worse, one, the
  // difference is charged: shel_k 5 against shel_q 2 with rook_a set looks up 2 * 3 = 6.
  if (!root_castled && !(flags & f.king_moved) && (!(flags & f.rook_a) != !(flags & f.rook_h))) {
    if ((flags & f.rook_a) && shel_k > shel_q) t -= king_shelter_of(C, 2 * (shel_k - shel_q));
    if ((flags & f.rook_h) && shel_q > shel_k) t -= king_shelter_of(C, 2 * (shel_q - shel_k));
  }
  // Compares rights at the root with rights now. Keeping them uncastled costs 24; losing them
  // during the search costs more, up to 42 for the side to move at the root while the enemy queen
  // is on.
  const bool root_can = !(root & f.king_moved) && !((root & f.rook_a) && (root & f.rook_h));
  if (root_can) {
    const bool can_now = !(flags & f.king_moved) && !((flags & f.rook_a) && (flags & f.rook_h));
    if (can_now)
      t -= 24;
    else if (pos->brdH[O])
      t -= pos->rootstm == C ? 42 : 30;
    else
      t -= pos->rootstm == C ? 30 : 26;
  }
  return t;
}

inline bool open_file(const position* pos, int f) {
  return !((pos->brdP[WHT] | pos->brdP[BLK]) & file_bb(f));
}

// Danger index of side C's king and the king-square share of the result.
template <uint32_t C>
int king_cover(position* pos) {
  constexpr uint32_t O = opp<C>;
  constexpr castle_bits f = castle_flags<C>;
  const int k = int(pos->ksq[C]);
  const pht_entry& e = pos->pawn_entry;
  const int shel_k = C == WHT ? e.shelWk : e.shelBk, shel_q = C == WHT ? e.shelWq : e.shelBq;
  const uint32_t flags = pos->pflg;
  const int base = king_danger_base[C][k];
  int danger = base;
  const bool enemy_queen = pos->brdH[O] != 0;
  // True once the king has castled or can no longer castle, so the shelter of the wing it stands
  // on counts. Otherwise the last branch judges it by the castling it still has.
  const bool left_home = (flags & (f.castled_k | f.castled_q)) || (flags & f.king_moved) ||
                         ((flags & f.rook_a) && (flags & f.rook_h));
  if (left_home) {
    if (file_of(k) <= 3) {
      // A corner-file king is treated as standing one file further in; only eval_ksq changes, not
      // the real ksq.
      if (file_of(k) == 0) pos->eval_ksq[C] = uint32_t(k + 1);
      danger += shel_q;
      if (!has<C>(pos->brdP[C], "b2") && has<C>(pos->brdG[O] | pos->brdP[O], "c3") && enemy_queen) danger += 3;
      // A king on the d-file also pays for open files around it, at most 2 + 4 + 2 = 8.
      if (file_of(k) == 3) {
        if (open_file(pos, 2)) danger += 2;
        if (open_file(pos, 3)) danger += 4;
        if (open_file(pos, 4)) danger += 2;
      }
    } else {
      if (file_of(k) == 7) pos->eval_ksq[C] = uint32_t(k - 1);
      danger += shel_k;
      if (!has<C>(pos->brdP[C], "g2") && has<C>(pos->brdG[O] | pos->brdP[O], "f3") && enemy_queen) danger += 3;
      if (file_of(k) == 4) {
        if (open_file(pos, 3)) danger += 2;
        if (open_file(pos, 4)) danger += 4;
        if (open_file(pos, 5)) danger += 2;
      }
    }
  } else {
    // With one rook bit set, only the wing where castling remains adds its shelter; with neither
    // set, no shelter is added.
    if ((flags & f.rook_a) && !(flags & f.rook_h)) danger += shel_k;
    if ((flags & f.rook_h) && !(flags & f.rook_a)) danger += shel_q;
    if (open_file(pos, 3)) danger += 2;
    if (open_file(pos, 4)) danger += 4;
    if (open_file(pos, 5)) danger += 2;
  }

  const int m = pos->all_w_pcs + pos->all_b_pcs;
  const int enemy_pcs = O == WHT ? pos->all_w_pcs : pos->all_b_pcs;
  // The black king's threshold sits one below White's.
  constexpr int no_queen_limit = C == WHT ? 6000 : 5999;
  const int square_value = king_square_tab[C][k];
  int extra = 0;
  // Less enemy force lowers the danger and blends in part of the king-square table. For danger 9
  // and base 2: without a queen and m at most 6000, (9 - 1) / 2 = 4; with a queen and enemy_pcs at
  // most 3300 but m above 3600, 8 * 3 / 4 = 6. The full table value comes only in endings, from
  // eval_king_squares.
  if (!enemy_queen) {
    if (m <= no_queen_limit) {
      danger = (danger - (base < 1 ? base : 1)) / 2;
      extra = square_value / 8;
    } else {
      danger /= 2;
    }
  } else if (m <= 3600) {
    danger -= base < 3 ? base : 3;
    if (danger < 0) danger = 0;
    extra = square_value / 4;
  } else if (enemy_pcs <= 3300) {
    danger -= base < 1 ? base : 1;
    if (danger < 0) danger = 0;
    danger = danger * 3 / 4;
    extra = square_value / 8;
  }
  pos->king_danger[C] = danger;
  return extra;
}

template <uint32_t C>
int king_square_side(position* pos) {
  constexpr castle_bits f = castle_flags<C>;
  const int k = int(pos->ksq[C]);
  // The terms below concern a king on its own back rank only.
  if (rrow<C>(k) != 7) return 0;
  int s = 0;
  const bitboard second = king_attacks[k] & rank_bb<C>(2);
  // All second-rank squares next to the king hold its own pawns, so it has no flight square there.
  if ((second & pos->brdP[C]) == second) s -= 2;
  const int file = file_of(k);
  // Kings on the d- and e-files index the empty fourth entry.
  const bitboard* masks = trapped_rook_mask[(C == WHT ? 0 : 2) + (file <= 3 ? 1 : 0)];
  // The file is folded toward the edge, so kings on b and g both use entry 1 of their wing's
  // masks.
  if (pos->brdW[C] & masks[file <= 3 ? file : 7 - file]) s -= 40;
  if (!(pos->pflg & F_ending)) {
    const uint32_t flags = pos->pflg;
    const bool castled = flags & (f.castled_k | f.castled_q);
    const bool can_castle = !(flags & f.king_moved) && !((flags & f.rook_a) && (flags & f.rook_h));
    if (castled || can_castle) {
      const pht_entry& e = pos->pawn_entry;
      const int shel_k = C == WHT ? e.shelWk : e.shelBk, shel_q = C == WHT ? e.shelWq : e.shelBq;
      const bool queen_side = flags & f.castled_q;
      if (((queen_side || shel_k != 0) && shel_q <= 1) ||
          (!queen_side && shel_k == 0 && !has<C>(pos->brdP[C], "f2")))
        pos->king_danger[C] += 1;
    }
  }
  return s;
}

}  // namespace

int eval_development(position* pos) {
  int s = 0;
  if (!(pos->pflg & (W_00 | W_000))) s += development<WHT>(pos);
  if (!(pos->pflg & (B_00 | B_000))) s -= development<BLK>(pos);
  return s;
}

int eval_king_shelter(position* pos) {
  // Both covers must run before the table lookups, which read the king_danger they store. Black's
  // shelter penalty counts for White, and White's against.
  const int w = king_cover<WHT>(pos);
  const int b = king_cover<BLK>(pos);
  return king_shelter_b[shelter_index(pos->king_danger[BLK])] - king_shelter_w[shelter_index(pos->king_danger[WHT])] +
         w - b;
}

int eval_king_squares(position* pos) {
  int s = 0;
  // In endings king_cover does not run, so the king-square table enters here at full value.
  if (pos->pflg & F_ending) s += king_square_tab[WHT][pos->ksq[WHT]] - king_square_tab[BLK][pos->ksq[BLK]];
  s += king_square_side<WHT>(pos) - king_square_side<BLK>(pos);
  return s;
}

int eval_king_attack(const position* pos, int attack_w, int attack_b) {
  auto curve = [](int a) {
    // The offset of 8 gives slightly negative attack sums their own entries; the clamp keeps the
    // index in 0 to 127, so -10 reads entry 0 and 125 reads entry 127.
    const int i = a + 8;
    return king_attack_curve[i < 0 ? 0 : i > 127 ? 127 : i];
  };
  // White's attack is scaled by the danger of Black's king and the reverse below: a curve value of
  // 40 at scale 24 gives 960 >> 4 = 60.
  int s = (curve(attack_w) * king_attack_scale[attack_scale_index(pos->king_danger[BLK])]) >> 4;
  s -= (curve(attack_b) * king_attack_scale[attack_scale_index(pos->king_danger[WHT])]) >> 4;
  return s;
}
