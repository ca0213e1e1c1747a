// Material and imbalances, drawn and unwinnable endings with little
// material, pawnless endings and one rook-and-pawns pattern.
#include "eval/side_view.h"
#include "eval/terms.h"

using namespace side;

namespace {

// Turns piece and pawn counts into a balance term, and king and pawn squares into codes or scores
// for sparse endings. eval_material halves the running material balance and adds one imbalance
// amount, which its helper returns together with the side it belongs to, so White's sign is
// applied in one place. The other entry points work on their own: the draw patterns return a code
// and may adjust the value behind `exact`, while the pawnless and rook-and-pawns terms return
// scores that are positive for White.
constexpr int exchange_vs_knight[9] = {65, 60, 55, 50, 45, 35, 25, 15, 10};
constexpr int exchange_vs_bishop[9] = {25, 23, 21, 19, 17, 15, 10, 5, 5};
// Indexed by the pawns of the side with the extra minor piece, capped at 5. Without pawns the
// piece can hardly win, hence the negative start: no pawns on either side gives -205 + 30 = -175.
constexpr int minor_base[6] = {-205, -24, 58, 91, 99, 107};

// Pawn difference own - enemy of the side with the extra minor piece.
int minor_offset(int k) {
  // The offset grows as the side with the piece falls behind in pawns. The default serves a
  // surplus of two or more, since a difference below -8 cannot arise.
  switch (k) {
    case 1: return 0;
    case 0: return 30;
    case -1: return 50;
    case -2: return 70;
    case -3: return 100;
    case -4: return 130;
    case -5: return 160;
    case -6: return 190;
    case -7: return 220;
    case -8: return 240;
    default: return -25;
  }
}

constexpr int mate_edge_tab[64] = {
    101, 96, 93, 90, 90, 93, 96, 100,  //
    96,  81, 71, 61, 61, 71, 81, 96,   //
    93,  71, 60, 50, 50, 60, 71, 93,   //
    90,  61, 50, 40, 40, 50, 61, 90,   //
    90,  61, 50, 40, 40, 50, 61, 90,   //
    93,  71, 60, 50, 50, 60, 71, 93,   //
    96,  81, 71, 61, 61, 71, 81, 96,   //
    101, 96, 93, 90, 90, 93, 96, 100,
};

// [colour of the bishop's squares][bare king's square]: 0 light, 1 dark.
constexpr int bn_corner_tab[2][64] = {
    {
        120, 100, 85, 70, 60, 50, 40, 35,   //
        100, 75,  60, 50, 40, 30, 20, 40,   //
        85,  60,  50, 40, 30, 20, 30, 50,   //
        70,  50,  40, 10, 10, 30, 40, 60,   //
        60,  40,  30, 10, 10, 40, 50, 70,   //
        50,  30,  20, 30, 40, 50, 60, 85,   //
        40,  20,  30, 40, 50, 60, 75, 100,  //
        35,  40,  50, 60, 70, 85, 100, 120,
    },
    {
        35,  40,  50, 60, 70, 85, 100, 120,  //
        40,  20,  30, 40, 50, 60, 75,  100,  //
        50,  30,  20, 30, 40, 50, 60,  85,   //
        60,  40,  30, 10, 10, 40, 50,  60,   //
        70,  50,  40, 10, 10, 30, 40,  60,   //
        85,  60,  50, 40, 30, 20, 30,  50,   //
        100, 75,  60, 50, 40, 30, 20,  40,   //
        120, 100, 85, 70, 60, 50, 40,  35,
    },
};

inline bitboard bit(int s) { return bitboard{1} << s; }

struct counts {
  int q[2], r[2], b[2], n[2], p[2];
};

counts count_men(const position* pos) {
  counts c;
  for (uint32_t s = WHT; s <= BLK; ++s) {
    c.q[s] = popcount(pos->brdH[s]);
    c.r[s] = popcount(pos->brdW[s]);
    c.b[s] = popcount(pos->brdG[s]);
    c.n[s] = popcount(pos->brdS[s]);
    c.p[s] = popcount(pos->brdP[s]);
  }
  return c;
}

int pcs_of(const position* pos, uint32_t c) { return c == WHT ? pos->all_w_pcs : pos->all_b_pcs; }

// The imbalance term, as an amount for `side` (White's sign applied by the caller).
int imbalance(const position* pos, const counts& c, uint32_t* side) {
  const int q = c.q[WHT] - c.q[BLK], r = c.r[WHT] - c.r[BLK];
  const int m = (c.n[WHT] + c.b[WHT]) - (c.n[BLK] + c.b[BLK]);
  const int total = pos->all_w_pcs + pos->all_b_pcs;
  // owner(0) answers BLK, so a zero difference must be ruled out before asking.
  auto owner = [](int diff) { return diff > 0 ? WHT : BLK; };
  // Queen differences are settled here and return, then rook differences do the same, so each
  // later branch may take the earlier counts as level.
  if (q != 0) {
    const uint32_t queen_side = owner(q), other = queen_side ^ 1;
    if ((r == 2 || r == -2) && owner(r) == other) {
      *side = other;
      // Two extra rooks against the queen gain worth as the board empties: 90 up to 3600 of total
      // piece material, then 35, 0 and finally -35, which favours the queen.
      return total <= 3600 ? 90 : total <= 4800 ? 35 : total <= 6000 ? 0 : -35;
    }
    if ((r == 1 || r == -1) && owner(r) == other) {
      *side = other;
      // Rook and one minor fall short of the queen and are charged 35, while rook and two minors
      // earn 80. Other minor counts go on to the three-minor test.
      if ((m == 1 || m == -1) && owner(m) == other) return -35;
      if ((m == 2 || m == -2) && owner(m) == other) return 80;
    }
    if ((m == 3 || m == -3) && owner(m) == other) {
      *side = other;
      return c.b[other] >= 2 ? 110 : 90;
    }
    return 0;
  }
  if (r != 0) {
    const uint32_t rook_side = owner(r), minor_side = rook_side ^ 1;
    const bool minors_other = m != 0 && owner(m) == minor_side;
    if ((r == 2 || r == -2) && (m == 3 || m == -3) && minors_other) {
      *side = minor_side;
      return 10;
    }
    if (r == 1 || r == -1) {
      if ((m == 1 || m == -1) && minors_other) {
        *side = rook_side;
        if (c.p[rook_side] == 0) return 0;
        const int pawns = c.p[minor_side] > 8 ? 8 : c.p[minor_side];
        // With five pawns on the minor piece's side, a knight gives 55 + 35 = 90 and a bishop 55 +
        // 15 = 70.
        return 55 + (c.n[minor_side] > c.n[rook_side] ? exchange_vs_knight[pawns] : exchange_vs_bishop[pawns]);
      }
      if ((m == 2 || m == -2) && minors_other) {
        *side = minor_side;
        return 40;
      }
      // When the minors are level, minor_side just means the side without the extra rook. The
      // amount for the rook side is largest when the surplus pawns have no piece to help them:
      // three pawns give 250 then, but 150 beside a queen.
      const int fewer = c.p[minor_side] - c.p[rook_side];
      if (m == 0 && fewer >= 2) {
        *side = rook_side;
        const bool three = fewer >= 3;
        if (pcs_of(pos, minor_side) == 0) return three ? 250 : 150;
        if (c.q[minor_side]) return three ? 150 : 75;
        if (c.r[minor_side]) return three ? 183 : 108;
        return three ? 216 : 125;
      }
    }
    return 0;
  }
  if (m == 1 || m == -1) {
    const uint32_t minor_side = owner(m);
    *side = minor_side;
    const int own = c.p[minor_side], enemy = c.p[minor_side ^ 1];
    // Three own pawns against four give 91 + 50 = 141.
    return minor_base[own > 5 ? 5 : own] + minor_offset(own - enemy);
  }
  return 0;
}

// King, pawns on the rook files and at most one minor piece against a bare
// king (pawns of the defender allowed). Codes as eval_draw_patterns.
template <uint32_t C>
int rook_pawn_fortress(int* exact, const position* pos) {
  constexpr uint32_t O = opp<C>;
  constexpr int draw_code = C == WHT ? -3 : -4;
  constexpr int sgn = C == WHT ? 1 : -1;
  const bitboard pawns = pos->brdP[C];
  // The caller has checked that the defender has no pieces and that the attacker has pawns on the
  // rook files alone, so without an a-pawn there is an h-pawn.
  const bitboard a_pawns = pawns & file_bb(0), h_pawns = pawns & file_bb(7);
  const int defender = int(pos->ksq[O]), attacker = int(pos->ksq[C]);
  const bool defender_moves = pos->stm == O;
  if (pos->brdG[C]) {
    const bool dark = (pos->brdG[C] & DARK_SQUARES) != 0;
    // The a8 corner is light for White, h8 dark; mirrored for Black.
    const bool a_corner_dark = (rel_bit<C>(sqn("a8")) & DARK_SQUARES) != 0;
    // A bishop that controls the corner its pawn runs to breaks the fortress. With pawns on both
    // rook files one of the two tests is bound to hold, so past this line the corner is
    // unambiguous.
    if ((a_pawns && dark == a_corner_dark) || (h_pawns && dark != a_corner_dark)) return 0;
    const int corner = rel<C>(a_pawns ? sqn("a8") : sqn("h8"));
    const int beside = a_pawns ? corner + 1 : corner - 1;
    // For White's a-pawn these are a8, b8, a7 and b7.
    const bitboard zone = bit(corner) | bit(beside) | bit(corner - fwd<C>) | bit(beside - fwd<C>);
    if (pos->brdK[O] & zone) return 1;
    const int g = distance(defender, corner), l = distance(attacker, corner);
    // The defender must win the race to the corner, and at equal distance the side to move
    // decides. If he does, `exact` shifts by 4 for each king step he still needs.
    if (l < g || (l == g && pos->stm == C)) return 0;
    *exact += sgn * 4 * g;
    return draw_code;
  }
  if (pos->brdS[C]) return C == WHT ? -2 : -1;
  if (a_pawns && h_pawns) return 0;
  const int corner = rel<C>(a_pawns ? sqn("a8") : sqn("h8"));
  const int beside = a_pawns ? corner + 1 : corner - 1;
  const int key = beside - fwd<C>;  // b7 (g7)
  const bitboard zone = bit(corner) | bit(beside) | bit(corner - fwd<C>) | bit(key);
  if (pos->brdK[O] & zone) return 1;
  const int t = defender_moves ? 1 : 0;
  if (distance(attacker, corner) + t <= distance(defender, corner)) return 0;
  // A white pawn on a4 has four ranks to go. A defender four steps from b7 is late when White
  // moves (4 <= 4) and in time when he moves himself (5 > 4).
  if (rrow<C>(front<C>(pawns)) + t <= distance(defender, key)) return 0;
  *exact += sgn * 4 * distance(defender, key);
  return draw_code;
}

}  // namespace

int eval_material(position* pos) {
  int s = pos->material >> 1;
  const counts c = count_men(pos);
  // Starts as WHT because imbalance leaves it untouched when no case applies; the amount is 0
  // then.
  uint32_t side = WHT;
  const int v = imbalance(pos, c, &side);
  return side == WHT ? s + v : s - v;
}

int eval_draw_patterns(int* exact, position* pos) {
  const bool w_pawns = pos->brdP[WHT] != 0, b_pawns = pos->brdP[BLK] != 0;
  constexpr bitboard rook_files = FILE_A | (FILE_A << 7);
  // The fortress tests come first, since the lines after them would answer the same positions from
  // pawn counts and piece totals.
  if (pos->all_b_pcs == 0 && w_pawns && !(pos->brdP[WHT] & ~rook_files)) return rook_pawn_fortress<WHT>(exact, pos);
  if (pos->all_w_pcs == 0 && b_pawns && !(pos->brdP[BLK] & ~rook_files)) return rook_pawn_fortress<BLK>(exact, pos);
  if (w_pawns && !b_pawns) return popcount(pos->brdS[BLK]) == 2 ? 0 : -2;
  if (b_pawns && !w_pawns) return pos->all_w_pcs < 800 ? -1 : 0;
  if (w_pawns && b_pawns) return 0;
  return 1;
}

int eval_pawnless(position* pos) {
  int v = 0;
  // One bishop and one knight already make up the 1200, so no other piece can be present.
  const bool w_bn = pos->all_w_pcs == 1200 && popcount(pos->brdG[WHT]) == 1 && popcount(pos->brdS[WHT]) == 1;
  const bool b_bn = pos->all_b_pcs == 1200 && popcount(pos->brdG[BLK]) == 1 && popcount(pos->brdS[BLK]) == 1;
  if (b_bn && pos->all_w_pcs == 0)
    v = -bn_corner_tab[(pos->brdG[BLK] & DARK_SQUARES) ? 1 : 0][pos->ksq[WHT]];
  else if (w_bn && pos->all_b_pcs == 0)
    v = bn_corner_tab[(pos->brdG[WHT] & DARK_SQUARES) ? 1 : 0][pos->ksq[BLK]];
  const int d = distance(int(pos->ksq[WHT]), int(pos->ksq[BLK]));
  if (pos->material > 0) {
    // No entry of the corner table is 0, so v == 0 means that the bishop-and-knight case did not
    // apply.
    if (v == 0) v = mate_edge_tab[pos->ksq[BLK]];
    // King distance is neutral at 3 and worth 15 a step. A lone king on a8 with White's king two
    // steps away gives 101 - 30 + 45 = 116.
    return v - 15 * d + 45;
  }
  if (pos->material < 0) {
    if (v == 0) v = -mate_edge_tab[pos->ksq[WHT]];
    return v + 15 * d - 45;
  }
  return v;
}

namespace {
// One pawn on the seventh against two: the defender holds when the
// attacker's king stands in front of the enemy's leading pawn.
template <uint32_t C>
bool seventh_rank_hold(const position* pos) {
  constexpr uint32_t O = opp<C>;
  if (popcount(pos->brdP[C]) != 1 || !(pos->brdP[C] & rank_bb<C>(7))) return false;
  // C's second rank is the enemy's seventh, so the pattern is dropped when an enemy pawn is one
  // step from promotion.
  if (popcount(pos->brdP[O]) != 2 || (pos->brdP[O] & rank_bb<C>(2))) return false;
  const int pawn = lsb(pos->brdP[C]);
  if (distance(int(pos->ksq[O]), pawn) <= 1) return false;
  const int bp = front<O>(pos->brdP[O]);
  const int own_king = int(pos->ksq[C]);
  if (file_of(own_king) == file_of(bp)) return true;
  // The enemy king is still behind its own leading pawn, so a king on a neighbouring file is near
  // enough too.
  if (rrow<C>(int(pos->ksq[O])) < rrow<C>(bp)) {
    const int f = file_of(own_king);
    return f == file_of(bp) - 1 || f == file_of(bp) + 1;
  }
  return false;
}
}  // namespace

int eval_rook_pawn_ending(position* pos) {
  if (pos->w_all_rq != 1 || pos->b_all_rq != 1 || pos->w_all_nb != 0 || pos->b_all_nb != 0) return 0;
  // The two calls exclude each other, as each wants one pawn for its own side and two for the
  // other, so their order does not matter.
  if (seventh_rank_hold<WHT>(pos)) return 66;
  if (seventh_rank_hold<BLK>(pos)) return -66;
  return 0;
}
