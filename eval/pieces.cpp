// Piece terms: square values against pawn attacks, outposts, bishop
// mobility and hemmed-in bishops, the bishop pair and fianchetto holes, rook
// files and the seventh rank, queens, and each piece's share of the attack
// on the enemy king.
#include "eval/side_view.h"
#include "eval/terms.h"

using namespace side;

namespace {

// These tables are indexed by distance to the enemy king, the file tables by file distance.
// Distance counts for nothing from 5 up, file distance from 3 up.
constexpr int knight_tropism[8] = {3, 3, 3, 2, 1, 0, 0, 0};
constexpr int bishop_tropism[8] = {3, 3, 3, 2, 1, 0, 0, 0};
constexpr int rook_tropism[8] = {3, 3, 3, 2, 1, 0, 0, 0};
constexpr int rook_file_tropism[8] = {4, 3, 1, 0, 0, 0, 0, 0};
constexpr int queen_tropism[8] = {4, 4, 4, 2, 1, 0, 0, 0};
constexpr int queen_file_tropism[8] = {5, 5, 3, 0, 0, 0, 0, 0};

inline bitboard bit(int s) { return bitboard{1} << s; }

// Takes a square name as White would say it and mirrors it for Black, so has<BLK>(b, "g2") looks
// at g7. With C = WHT the name is the actual square.
template <uint32_t C>
bool has(bitboard b, const char (&white_name)[3]) {
  return (b & rel_bit<C>(sqn(white_name))) != 0;
}

inline bitboard colour_squares(int sq) { return (DARK_SQUARES & bit(sq)) ? DARK_SQUARES : ~DARK_SQUARES; }

// Running totals of one side, both counted as good for that side; eval_pieces does the
// subtraction.
struct side_terms {
  int score = 0;
  int attack = 0;
};

template <uint32_t C>
void knights(const position* pos, const pawn_maps* maps, side_terms& t) {
  constexpr uint32_t O = opp<C>;
  const bool ending = pos->pflg & F_ending;
  const int enemy_king = int(pos->eval_ksq[O]);
  for (squares<C> it(pos->brdS[C]); it;) {
    const int sq = it.next();
    const int v = outpost_tab[C][sq];
    // An outpost needs a table value and no enemy pawn on the neighbouring files within
    // passed_mask, so none that could still chase the knight away.
    if (v != 0 && !(passed_mask<C>(sq) & adjacent_files[sq] & pos->brdP[O])) {
      t.score += v;
      const int n = popcount(pawn_def<C>(sq) & pos->brdP[C]);
      const bool no_rival = !((pos->brdS[O] | pos->brdG[O]) & colour_squares(sq));
      // On a square worth 12, two defending pawns bring the total to 24. A single one does so too
      // if no enemy minor stands on a square of that colour; otherwise it brings 18. With no
      // defender it stays 12.
      if (n == 2 || (n >= 1 && no_rival))
        t.score += v;
      else if (n == 1)
        t.score += v / 2;
      // Extra for blocking an enemy pawn directly in front, on d7 or e7 as this side sees it.
      if ((sq == rel<C>(sqn("d6")) || sq == rel<C>(sqn("e6"))) && (pos->brdP[O] & bit(sq + fwd<C>))) t.score += 12;
    }
    const int k = knight_pst[C][sq];
    // Outside the ending, a good square is worth nothing under pawn attack and about half when a
    // pawn push could attack it: 6 becomes 3. The direct attack is tested first, and its empty
    // branch is what withholds the value.
    if (ending || k <= 0)
      t.score += k;
    else if (maps->attacks[O] & bit(sq))
      ;
    else if (maps->push_attacks[O] & bit(sq))
      t.score += k - k / 2;
    else
      t.score += k;
    t.attack += knight_tropism[distance(sq, enemy_king)];
  }
}

template <uint32_t C>
void bishops(const position* pos, const pawn_maps* maps, side_terms& t) {
  constexpr uint32_t O = opp<C>;
  const bool ending = pos->pflg & F_ending;
  const int enemy_king = int(pos->eval_ksq[O]);
  const bitboard own_p = pos->brdP[C], their_p = pos->brdP[O];
  const bool castled = pos->pflg & (C == WHT ? (W_00 | W_000) : (B_00 | B_000));
  for (squares<C> it(pos->brdG[C]); it;) {
    const int sq = it.next();
    const int c = bishop_pst[C][sq];
    t.score += c;
    // A bishop on a3 (h3) in front of its b2 (g2) pawn.
    for (int side_ = 0; side_ < 2; ++side_) {
      const int home = rel<C>(side_ == 0 ? sqn("a3") : sqn("h3"));
      const int knight_file = side_ == 0 ? 1 : 6, rook_file = side_ == 0 ? 0 : 7;
      // Adding a file number to a2 gives the pawn's square: 1 for b2, 6 for g2.
      if (sq != home || !(own_p & rel_bit<C>(sqn("a2") + knight_file))) continue;
      const bool rook_pawn = own_p & rel_bit<C>(sqn("a2") + rook_file);
      if (!(their_p & file_bb(knight_file))) {
        if (rook_pawn) t.score -= 5;
      } else {
        const bool their_rook_pawn = their_p & file_bb(rook_file);
        // The base is 15, plus 5 if the side's own rook pawn is at home and plus 7 if the enemy
        // has no pawn on that rook file, so 27 at worst.
        t.score -= rook_pawn ? (their_rook_pawn ? 20 : 27) : (their_rook_pawn ? 15 : 22);
      }
    }
    const int m = popcount(bishop_attacks_of(pos, sq));
    t.score += m;
    // Takes back part of both square value and mobility. With c = 6 and m = 8, a pawn attack costs
    // 14 * 3 / 4 = 10 and a threatened push 14 / 3 = 4. Squares worth 0 or less are not reduced
    // again.
    if (!ending && c > 0) {
      if (maps->attacks[O] & bit(sq))
        t.score -= (c + m) * 3 / 4;
      else if (maps->push_attacks[O] & bit(sq))
        t.score -= (c + m) / 3;
    }
    if ((sq == rel<C>(sqn("c1")) && has<C>(own_p, "b2") && has<C>(pos->brdBC[C], "d2")) ||
        (sq == rel<C>(sqn("f1")) && has<C>(own_p, "g2") && has<C>(pos->brdBC[C], "e2")))
      t.score -= castled ? 12 : 6;
    if ((sq == rel<C>(sqn("d6")) || sq == rel<C>(sqn("e6"))) &&
        !(passed_mask<C>(sq) & adjacent_files[sq] & their_p) && (their_p & bit(sq + fwd<C>)))
      t.score += 12;
    // Here the bishop stands right in front of its own unmoved d- or e-pawn and holds it back.
    if ((sq == rel<C>(sqn("d3")) || sq == rel<C>(sqn("e3"))) && (own_p & bit(sq - fwd<C>))) t.score -= 18;
    // The enemy pawn on c4 (f4) fixes the pawn on c3 (f3), which keeps the long diagonal shut.
    if ((sq == rel<C>(sqn("b2")) && has<C>(own_p, "c3") && has<C>(their_p, "c4")) ||
        (sq == rel<C>(sqn("g2")) && has<C>(own_p, "f3") && has<C>(their_p, "f4")))
      t.score -= 15;
    t.attack += bishop_tropism[distance(sq, enemy_king)];
  }
}

// Bishop pair, the bad bishop and the holes of a missing fianchetto.
// q and r are the hole penalties with and without an enemy bishop that can
// use the hole; both sides take them from Black's queen.
template <uint32_t C>
int bishop_structure(const position* pos, int q, int r) {
  constexpr uint32_t O = opp<C>;
  constexpr uint32_t king_moved = C == WHT ? F_Ke1 : F_Ke8, rook_h = C == WHT ? F_Wh1 : F_Wh8;
  const bitboard own_b = pos->brdG[C];
  if (!own_b) return 0;
  const bitboard own_p = pos->brdP[C];
  const bool ending = pos->pflg & F_ending;
  int s = 0;
  const int count = popcount(own_b);
  if (count == 1) {
    // A lone bishop in the ending loses 2 for each own pawn on squares of its colour.
    if (ending) s -= 2 * popcount(own_p & colour_squares(lsb(own_b)));
    const bitboard pawns = pos->brdP[WHT] | pos->brdP[BLK];
    // Pawns of either colour count, but both wings must have some: files a to c and files f to h.
    if ((pawns & (file_bb(5) | file_bb(6) | file_bb(7))) && (pawns & (file_bb(0) | file_bb(1) | file_bb(2))) &&
        pos->all_w_pcs == 600 && pos->all_b_pcs == 600 && pos->brdS[O])
      s += 20;
  } else {
    // Two or more bishops get this whatever colour of square they run on.
    s += 25;
  }
  if (ending) return s;

  // The hole on g2 is a light square for White; the enemy bishop that uses
  // it runs on the squares of that colour.
  const bitboard g2_colour = colour_squares(rel<C>(sqn("g2")));
  const bitboard b2_colour = colour_squares(rel<C>(sqn("b2")));
  const bool rival_g = pos->brdG[O] & g2_colour, rival_b = pos->brdG[O] & b2_colour;
  // ek decides which wing is looked at, while k decides whether the king really stands at e1 or
  // beside the hole.
  const int k = int(pos->ksq[C]), ek = int(pos->eval_ksq[C]);
  const bool castled = pos->pflg & (C == WHT ? (W_00 | W_000) : (B_00 | B_000));
  const bool queen = pos->brdH[BLK] != 0;
  const pht_entry& e = pos->pawn_entry;
  const int shel_k = C == WHT ? e.shelWk : e.shelBk, shel_q = C == WHT ? e.shelWq : e.shelBq;
  const bool on_e1 = k == rel<C>(sqn("e1")) && !(pos->pflg & king_moved);

  if (k != rel<C>(sqn("e1"))) {
    if (file_of(ek) >= 5 && has<C>(own_p, "g3") && !has<C>(own_p, "g2") && distance(k, rel<C>(sqn("g2"))) <= 1 &&
        !has<C>(own_b, "g2") && !has<C>(own_b, "h1")) {
      // The outer test has already ruled out g2 and h1. A bishop still on f1 can fill the hole, so
      // it costs 10 at most, and nothing after castling.
      if (!has<C>(own_b, "f1"))
        s -= rival_g ? q : r;
      else if (!castled)
        s -= 10;
    }
    if (file_of(ek) <= 2 && has<C>(own_p, "b3") && !has<C>(own_p, "b2") && distance(k, rel<C>(sqn("b2"))) <= 1 &&
        !has<C>(own_b, "a1") && !has<C>(own_b, "b2") && !has<C>(own_b, "c1"))
      s -= rival_b ? q : r;
    return s;
  }
  // A king that left e1 and came back gets neither the tests above nor those below.
  if (!on_e1) return s;
  const bool g2_pawn = has<C>(own_p, "g2");
  const bool g_bishop = has<C>(own_b, "f1") || has<C>(own_b, "g2") || has<C>(own_b, "h1");
  if (!g2_pawn) {
    if (!(pos->pflg & rook_h) && (own_p & file_bb(6))) s += has<C>(own_b, "g2") ? 7 : -10;
    if (!g_bishop) {
      // The full penalty applies unless the king-side shelter value exceeds the queen-side one and
      // the latter is at most 1. The reduced figures are q and r halved and rounded down, 30 to 15
      // and 15 to 7, so they must change together with the values set in eval_pieces.
      if (shel_k - shel_q < 1 || shel_q > 1)
        s -= rival_g ? q : r;
      else
        s -= rival_g ? (queen ? 15 : 7) : (queen ? 7 : 0);
    }
  }
  // Requiring a g2 pawn or a king-side bishop means this hole and the g2 hole are never both
  // charged.
  if ((g2_pawn || g_bishop) && ((pos->pflg & rook_h) || shel_k - shel_q > 1) && has<C>(own_p, "b3") &&
      !has<C>(own_p, "b2") && !has<C>(own_b, "a1") && !has<C>(own_b, "b2") && !has<C>(own_b, "c1"))
    s -= rival_b ? q : r;
  return s;
}

template <uint32_t C>
void rooks(const position* pos, side_terms& t) {
  constexpr uint32_t O = opp<C>;
  const uint32_t flags = pos->pflg;
  const bool ending = flags & F_ending;
  const int enemy_king = int(pos->eval_ksq[O]);
  const bitboard own_p = pos->brdP[C], their_p = pos->brdP[O];
  const uint8_t own_pass = C == WHT ? pos->pawn_entry.passW : pos->pawn_entry.passB;
  const uint8_t their_pass = C == WHT ? pos->pawn_entry.passB : pos->pawn_entry.passW;
  const bitboard minors = pos->brdS[C] | pos->brdG[C];
  for (squares<C> it(pos->brdW[C]); it;) {
    const int sq = it.next();
    const int f = file_of(sq);
    const bitboard file = file_bb(f);
    t.score += rook_pst[C][sq];
    if (!((own_p | their_p) & file))
      t.score += 20;
    else if (!(own_p & file))
      t.score += 5;
    // Index 7 reads 0 from the file table, so a rook with its own pawn ahead gets no credit for
    // the enemy king's file.
    const int file_index = (ahead<C>(sq) & own_p) ? 7 : file_distance(sq, enemy_king);

    if (!ending) {
      bool shut = false;
      // A rook stuck on its back rank beside its own knight or bishop; a rook on a1 is hemmed in
      // by a piece on b1 or c1.
      if (sq == rel<C>(sqn("a1"))) shut = has<C>(minors, "b1") || has<C>(minors, "c1");
      if (sq == rel<C>(sqn("b1"))) shut = has<C>(minors, "c1");
      if (sq == rel<C>(sqn("g1"))) shut = has<C>(minors, "f1");
      if (sq == rel<C>(sqn("h1"))) shut = has<C>(minors, "f1") || has<C>(minors, "g1");
      if (shut) t.score -= (flags & F_middle) ? 14 : 7;
    }

    // The passer bits come with pawns on the file; the test keeps the scan defined.
    if ((own_pass & (1u << f)) && (own_p & file)) {
      const int p = front<C>(own_p & file);
      // Both end squares are removed because rook and pawn stand in pos->brd themselves and would
      // make the path look blocked.
      const bitboard between = line_segment[sq][p] & ~bit(sq) & ~bit(p);
      if ((ahead<C>(sq) & bit(p)) && !(between & pos->brd) && !(pos->brdBC[O] & bit(p + fwd<C>))) t.score += 16;
    }
    if ((their_pass & (1u << f)) && (their_p & file)) {
      const int p = front<O>(their_p & file);
      const bitboard between = line_segment[sq][p] & ~bit(sq) & ~bit(p);
      // Behind, seen from this side, is the direction the enemy pawn is heading away from the
      // rook, so the rook follows the passer here as well.
      if ((behind<C>(sq) & bit(p)) && !(between & pos->brd)) t.score += 16;
    }

    // Row 1 is this side's seventh rank. The best case is 50 with a passer, the king on its back
    // rank and b7 to g7 free, then 24 for a partner on the rank and 8 for a bishop at home, 82 in
    // all. Two rooks that see each other both collect the partner bonus.
    if (rrow<C>(sq) == 1) {
      const bool king_home = pos->brdK[O] & rank_bb<C>(8);
      if (king_home || (their_p & rank_bb<C>(7))) {
        constexpr bitboard b7_g7 = 0x7Eull << 8;
        const bool clear = !(pos->brdBC[O] & rel_board<C>(b7_g7));
        t.score += own_pass && king_home && clear ? 50 : 30;
        if (rank_attacks_of(pos, sq) & (pos->brdH[C] | pos->brdW[C])) {
          t.score += (flags & (O == WHT ? (W_00 | W_000) : (B_00 | B_000))) ? 16 : 24;
          if (has<C>(pos->brdG[O], "c8") || has<C>(pos->brdG[O], "f8")) t.score += 8;
        }
      }
    }
    // The larger of the two counts, not their sum, so a close rook on the king's file is not paid
    // twice.
    const int a = rook_tropism[distance(sq, enemy_king)], b = rook_file_tropism[file_index];
    t.attack += a > b ? a : b;
  }
}

template <uint32_t C>
void queens(const position* pos, side_terms& t) {
  constexpr uint32_t O = opp<C>;
  const uint32_t flags = pos->pflg;
  const int enemy_king = int(pos->eval_ksq[O]);
  const bitboard own_p = pos->brdP[C], their_p = pos->brdP[O];
  for (squares<C> it(pos->brdH[C]); it;) {
    const int sq = it.next();
    const int c = queen_pst[C][sq];
    // Good squares count half in the opening, 11 giving 5, while bad ones keep their full penalty.
    t.score += (flags & F_opening) && c > 0 ? c / 2 : c;
    if (rrow<C>(sq) == 1 && ((their_p & rank_bb<C>(7)) || (pos->brdK[O] & rank_bb<C>(8))) &&
        (rank_attacks_of(pos, sq) & pos->brdW[C]))
      t.score += 10;
    const int by_distance = queen_tropism[distance(sq, enemy_king)];
    if (!(ahead<C>(sq) & own_p)) {
      const int by_file = queen_file_tropism[file_distance(sq, enemy_king)];
      t.attack += by_file > by_distance ? by_file : by_distance;
    } else {
      t.attack += by_distance > 0 ? by_distance : 0;
    }
    // Reads pos->king_danger of both sides, which must be set before the piece terms run.
    if (pos->king_danger[O] - pos->king_danger[C] > 4) t.score += 30;
    const int qf = file_of(sq), kf = file_of(enemy_king);
    if (popcount(own_p) > 4 && ((qf <= 1 && kf >= 5) || (qf >= 6 && kf <= 2)))
      t.attack = t.attack - 8 > -8 ? t.attack - 8 : -8;
  }
}

}  // namespace

void eval_pawn_maps(const position* pos, pawn_maps* maps) {
  const btbat_maps& m = pos->ply[pos->crntply].btbat;
  bitboard push_w, push_b;
  // Uses the maps kept in the current ply record when they are marked ready, and otherwise derives
  // the same four from the pawn boards.
  if (m.ready == 1) {
    maps->attacks[WHT] = m.atkAllP[WHT];
    maps->attacks[BLK] = m.atkAllP[BLK];
    push_w = m.movP1[WHT];
    push_b = m.movP1[BLK];
  } else {
    maps->attacks[WHT] = pawn_attacks_of<WHT>(pos->brdP[WHT]);
    maps->attacks[BLK] = pawn_attacks_of<BLK>(pos->brdP[BLK]);
    push_w = push<WHT>(pos->brdP[WHT]) & ~pos->brd;
    push_b = push<BLK>(pos->brdP[BLK]) & ~pos->brd;
  }
  // Squares guarded by enemy pawns are left out, so a piece protected by its own pawn does not
  // count as threatened by a push. Both attack maps must be filled before this point.
  maps->push_attacks[WHT] = pawn_attacks_of<WHT>(push_w) & ~maps->attacks[BLK];
  maps->push_attacks[BLK] = pawn_attacks_of<BLK>(push_b) & ~maps->attacks[WHT];
}

int eval_trapped_bishops(const position* pos) {
  int s = 0;
  const bitboard wb = pos->brdG[WHT], bb = pos->brdG[BLK];
  // Names are actual board squares for both colours here. The else limits each side to one penalty
  // of 175, and the result is White's view: a trapped Black bishop adds.
  if (has<WHT>(wb, "a7") && has<WHT>(pos->brdP[BLK], "b6"))
    s -= 175;
  else if (has<WHT>(wb, "h7") && has<WHT>(pos->brdP[BLK], "g6"))
    s -= 175;
  if (has<WHT>(bb, "a2") && has<WHT>(pos->brdP[WHT], "b3"))
    s += 175;
  else if (has<WHT>(bb, "h2") && has<WHT>(pos->brdP[WHT], "g3"))
    s += 175;
  return s;
}

// Runs the terms for both sides and returns White's total minus Black's. The maps must come from
// eval_pawn_maps, and pos->pawn_entry and pos->eval_ksq must be current. Queens go last because
// their floor on the attack sum has to see the shares of the other pieces. The sums are added to
// attack[], so the caller provides the starting values.
int eval_pieces(position* pos, const pawn_maps* maps, int attack[2]) {
  side_terms w, b;
  knights<WHT>(pos, maps, w);
  knights<BLK>(pos, maps, b);
  bishops<WHT>(pos, maps, w);
  bishops<BLK>(pos, maps, b);
  const bool black_queen = pos->brdH[BLK] != 0;
  const int q = black_queen ? 30 : 15, r = black_queen ? 15 : 0;
  w.score += bishop_structure<WHT>(pos, q, r);
  b.score += bishop_structure<BLK>(pos, q, r);
  rooks<WHT>(pos, w);
  rooks<BLK>(pos, b);
  queens<WHT>(pos, w);
  queens<BLK>(pos, b);
  attack[WHT] += w.attack;
  attack[BLK] += b.attack;
  return w.score - b.score;
}
