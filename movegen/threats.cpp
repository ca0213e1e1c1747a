// Threat analysis of a node and the new-attack class of a quiet move.
#include "movegen/threats.h"

#include "board/bits.h"
#include "board/tables.h"
#include "movegen/move_lists.h"
#include "movegen/see.h"
#include "search/frame.h"

namespace {

constexpr bitboard sq_bit(int s) { return bitboard{1} << s; }

// b must hold one piece of colour c other than its king: whatever is not found on the first four
// boards is reported as QUEEN.
uint32_t class_on(const position* pos, uint32_t c, bitboard b) {
  if (pos->brdP[c] & b) return PAWN;
  if (pos->brdS[c] & b) return KNIGHT;
  if (pos->brdG[c] & b) return BISHOP;
  if (pos->brdW[c] & b) return ROOK;
  return QUEEN;
}

// A move of the piece on a onto its own square, from an empty square a
// knight's jump away: its exchange value is what the opponent wins by
// starting to capture on a.
move_word pseudo_move(const position* pos, uint32_t s, int a) {
  // see strikes the from-square out of the attackers, so a real piece there would be lost to the
  // defence. A knight's jump also shares no line with a, so no x-ray opens behind it.
  const bitboard empty = knight_attacks[a] & ~pos->brd;
  const int from = empty ? msb(empty) : 0;
  return make_move_word(quiet_kind[class_on(pos, s, sq_bit(a))], from, a, s, 32);
}

}  // namespace

// s must be the side to move, since see plays the pseudo move for pos->stm. thr_cheapest is
// written only when a threat is found, so read it only while thr_value is not 0.
int analyse_threats(const btbat_maps* bt, uint32_t s, uint32_t o, move_picker* pk, position* pos) {
  pk->thr_sq = 65;
  pk->thr_attacker_sq = 65;
  pk->thr_value = 0;
  pk->thr_class = 7;
  pk->thr_counter = 0;
  pk->thr_attackers = 0;
  pk->thr_lines = 0;
  pk->thr_squares = 0;

  const bitboard attacked = bt->atkBC[o] & pos->brdBC[s];
  bitboard pawns = attacked & pos->brdP[s];
  bitboard pieces = attacked & ~pos->brdP[s];

  // Pawns are judged only directly below a principal-variation node, and they enter thr_squares
  // alone: thr_sq and thr_value are kept for pieces.
  if (pos->crntply > 0 && pos->ply[pos->crntply - 1].lists.pk.node_type == NT_PV) {
    while (pawns) {
      const int a = pop_msb(&pawns);
      const int x = see(pseudo_move(pos, s, a), pos);
      if (s == WHT ? x < 0 : x > 0) pk->thr_squares |= sq_bit(a);
    }
  }
  while (pieces) {
    const int a = pop_msb(&pieces);
    const int x = see(pseudo_move(pos, s, a), pos);
    const int loss = s == WHT ? -x : x;
    // An attacked piece whose capture wins nothing is no threat. On equal losses the first one
    // found, on the higher-numbered square, stays.
    if (loss <= 0) continue;
    pk->thr_squares |= sq_bit(a);
    if (loss > pk->thr_value) {
      pk->thr_value = loss;
      pk->thr_sq = a;
      pk->thr_class = int32_t(class_on(pos, s, sq_bit(a)));
    }
  }

  if (pk->thr_value != 0) {
    const int q = pk->thr_sq;
    const bitboard diag = bishop_attacks_of(pos, q), straight = rook_attacks_of(pos, q);
    const bitboard queens = (diag | straight) & pos->brdH[o];
    const bitboard rooks = straight & pos->brdW[o];
    const bitboard minors = (diag & pos->brdG[o]) | (knight_attacks[q] & pos->brdS[o]);
    // The plain pawn-attack tables: a piece on its own back rank is attacked
    // by pawns too, although no pawn of its colour can stand there.
    const bitboard pawns_at = (s == WHT ? pawn_attacks_w[q] : pawn_attacks_b[q]) & pos->brdP[o];
    // The dearest attacker gives thr_attacker_sq, whereas thr_cheapest below goes the other way:
    // with a queen and a pawn attacking, the square is the queen's and the class is 0.
    const bitboard order[4] = {queens, rooks, minors, pawns_at};
    for (bitboard b : order)
      if (b) {
        pk->thr_attacker_sq = msb(b);
        break;
      }
    pk->thr_attackers = pawns_at | minors | rooks | queens;
    if (pk->thr_attackers & pos->brdP[o]) pk->thr_cheapest = 0;
    else if (pk->thr_attackers & (pos->brdG[o] | pos->brdS[o])) pk->thr_cheapest = 2;
    else if (pk->thr_attackers & pos->brdW[o]) pk->thr_cheapest = 3;
    else if (pk->thr_attackers & pos->brdH[o]) pk->thr_cheapest = 4;
    else pk->thr_cheapest = 5;
  }

  const bitboard counter = pos->brdBC[o] & bt->atkBC[s] & ~pos->brdP[o];
  if (counter) pk->thr_counter = (counter & pos->brdH[o]) ? 4 : (counter & pos->brdW[o]) ? 3 : 2;

  if (pk->thr_sq == 65 || pk->thr_attackers == 0) return 1;
  bitboard b = pk->thr_attackers;
  while (b) pk->thr_lines |= line_segment[pop_lsb(&b)][pk->thr_sq];
  return 1;
}

void attack_count_sets(uint32_t t, attack_counts* rec, const btbat_maps* bt, position* pos) {
  const uint32_t s = pos->stm;
  rec->ready = 1;
  rec->free_sq = ~bt->atkBC[t];
  rec->safe_pcs = pos->brdBC[t] & ~bt->atkBC[s];
  // Each attacking unit counts once per square: carry-save counters
  // saturating at three.
  bitboard h1 = 0, h2 = 0, h3 = 0;
  // The order from h3 down to h1 matters: each level reads the one below before this attack is
  // entered there, or one attack would count three times.
  auto add = [&](bitboard b) {
    h3 |= h2 & b;
    h2 |= h1 & b;
    h1 |= b;
  };
  add(bt->atkK[s]);
  for (int i = 0; i < bt->cntH[s]; ++i) add(bt->atkH[s][i]);
  for (int i = 0; i < bt->cntW[s]; ++i) add(bt->atkW[s][i]);
  for (int i = 0; i < bt->cntG[s]; ++i) add(bt->atkG[s][i]);
  for (int i = 0; i < bt->cntS[s]; ++i) add(bt->atkS[s][i]);
  // The two capture directions are added separately, so that a piece attacked by two pawns counts
  // twice.
  add(bt->atklP[s]);
  add(bt->atkrP[s]);
  const bitboard targets = pos->brdBC[t] & bt->atkBC[s];
  rec->hit1 = h1 & targets;
  rec->hit2 = h2 & targets;
  rec->hit3 = h3 & targets;
}

// 4 means two or more undefended targets, 3 a single one, 2 a further attack on a piece already
// attacked; 1 goes to pawns only. ready must be 0 when the position is new, or old counts are
// used.
int new_attack_class(const btbat_maps* bt, move_word m, attack_counts* rec, position* pos) {
  const uint32_t s = pos->stm, o = 1 - s;
  if (rec->ready == 0) attack_count_sets(o, rec, bt, pos);
  const int F = move_from(m), T = move_to(m);
  const uint32_t mover = kind_mover[move_kind_of(m)];
  bitboard N;
  switch (mover) {
    // Nothing is subtracted for pawns and knights, as their attacks from F and T never overlap.
    // Sliders and the king may keep some targets, which are not new.
    case PAWN: N = pawn_attacks_by_side[T][s]; break;
    case KNIGHT: N = knight_attacks[T]; break;
    case BISHOP: N = bishop_attacks_of(pos, T) & ~bishop_attacks_of(pos, F); break;
    case ROOK: N = rook_attacks_of(pos, T) & ~rook_attacks_of(pos, F); break;
    case QUEEN: N = queen_attacks_of(pos, T) & ~queen_attacks_of(pos, F); break;
    case KING: N = king_attacks[T] & ~king_attacks[F]; break;
    default: N = 0; break;
  }
  N &= pos->brdBC[o];
  const bitboard loose = N & rec->free_sq;
  if (loose) return popcount(loose) == 1 ? 3 : 4;
  // N leaves out what the mover already attacked from F, so the attack counted in hit1 comes from
  // another unit.
  if (N & rec->hit1) return 2;
  if (mover != PAWN) return 0;
  const bool hits = (N & ~pos->brdP[o]) != 0;
  const bool passed = !((s == WHT ? passed_pawn_mask_w[T] : passed_pawn_mask_b[T]) & pos->brdP[o]);
  if (!hits && !passed) return 0;
  const int r = s == WHT ? 7 - T / 8 : T / 8;
  if (r == 1 || r == 2) return 1;
  if (r == 3) return ((pos->pflg & F_ending) || (hits && passed)) ? 1 : 0;
  return 0;
}
