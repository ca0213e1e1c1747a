/*
 * Decides whether a move can be played at the current ply, and lists the legal moves. A stored
 * move is first matched against the boards by is_pseudo_legal, then judged by is_legal_stored out
 * of check or by is_legal_evasion in check. Moves fresh from the generators need only the shorter
 * is_legal_generated, which relies on what those have filtered already. The pin and check tests
 * read bindbrd, coverbrd and incheck of the ply, so the check state must belong to this position;
 * legal_moves rebuilds it itself before generating and filtering.
 */
#include "movegen/legality.h"

#include "board/tables.h"
#include "movegen/attacks.h"
#include "movegen/generators.h"
#include "movegen/move_lists.h"
#include "movegen/quiet.h"

namespace {

constexpr bitboard bit(int s) { return bitboard{1} << s; }

// Squares a piece of class c on f reaches with the occupancy of occ.
bitboard quiet_reach(uint32_t c, uint32_t s, int f, const position* occ) {
  switch (c) {
    case PAWN: {
      const bitboard empty = ~occ->brd;
      const bitboard one = (s == WHT ? bit(f) >> 8 : bit(f) << 8) & empty;
      bitboard r = one;
      const bool home = s == WHT ? f > 47 : f <= 15;
      // The second step starts from `one`, so a blocked first square rules out both: a White pawn
      // on 52 reaches 44 and 36, but nothing when 44 is occupied.
      if (home && one) r |= (s == WHT ? one >> 8 : one << 8) & empty;
      return r;
    }
    case KNIGHT: return knight_attacks[f];
    case BISHOP: return bishop_attacks_of(occ, f);
    case ROOK: return rook_attacks_of(occ, f);
    case QUEEN: return queen_attacks_of(occ, f);
    default: return king_attacks[f];
  }
}

bool own_piece_on(const position* pos, uint32_t c, uint32_t s, int f) {
  // The range test comes first, so piece_board is not asked for a class beyond the king.
  return c <= KING && (piece_board(pos, c)[s] & bit(f));
}

bool castling_pseudo_legal(uint32_t kind, position* pos, const position* occ) {
  const uint32_t s = pos->stm, o = s ^ 1;
  trgtk_record& own = pos->ply[pos->crntply].TrgtK;
  // Does nothing when the record is marked ready, so TrgtK must belong to the present king square.
  // Its squares join the union below, which is what forbids castling out of check.
  fill_trgtk_king(&own, pos);
  // As the generator: the king's own bit, not the castled bits.
  if (pos->pflg & (s == WHT ? F_Ke1 : F_Ke8)) return false;
  const int mirror = s == WHT ? 0 : 56;  // Black's squares are White's rank-flipped
  int t1, t2, rook;
  bitboard between;
  uint32_t rook_moved;
  if (kind == CASTLE_00) {
    rook_moved = s == WHT ? F_Wh1 : F_Wh8;
    between = bit(SQ_F1 ^ mirror) | bit(SQ_G1 ^ mirror);
    rook = SQ_H1 ^ mirror;
    t1 = SQ_F1 ^ mirror;
    t2 = SQ_G1 ^ mirror;
  } else {
    rook_moved = s == WHT ? F_Wa1 : F_Wa8;
    between = bit(SQ_B1 ^ mirror) | bit(SQ_C1 ^ mirror) | bit(SQ_D1 ^ mirror);
    rook = SQ_A1 ^ mirror;
    t1 = SQ_D1 ^ mirror;
    t2 = SQ_C1 ^ mirror;
  }
  // The rook is also looked for on its corner, since an unset flag alone does not prove that it
  // still stands there.
  if ((pos->pflg & rook_moved) || (occ->brd & between) || !(pos->brdW[s] & bit(rook))) return false;

  // b1 / b8 need only be empty: the king never crosses it.
  trgtk_record r1{}, r2{};
  // The records start zeroed, so ready is 0 and they are really filled. The pawn direction comes
  // from occ->stm, so occ must have the same side to move as pos.
  fill_trgtk_square(t1, &r1, occ);
  fill_trgtk_square(t2, &r2, occ);
  const bitboard G = own.brdchkG | r1.brdchkG | r2.brdchkG;
  const bitboard P = own.brdchkP | r1.brdchkP | r2.brdchkP;
  const bitboard S = own.brdchkS | r1.brdchkS | r2.brdchkS;
  const bitboard W = own.brdchkW | r1.brdchkW | r2.brdchkW;
  if (G & (pos->brdH[o] | pos->brdG[o])) return false;
  // The enemy king needs no map of its own: next to f1 or g1 it can only stand on e2, f2, g2 or
  // h2, and the merged pawn squares hold all four. The queen side works alike.
  if (P & (pos->brdP[o] | pos->brdK[o])) return false;
  if (S & pos->brdS[o]) return false;
  if (W & (pos->brdH[o] | pos->brdW[o])) return false;
  return true;
}

// A pinned piece may still move along the line through its king.
inline bool pin_allows(const position* pos, int f, int t) {
  const int k = int(pos->ksq[pos->stm]);
  // The line runs through both squares, so a pinned piece may approach the king, back off or take
  // the pinning piece; a pinned knight has no target on it.
  return !(pos->ply[pos->crntply].bindbrd & bit(f)) || (full_line[k][f] & bit(t));
}

// Taking the passed pawn off its square must not open a diagonal from an
// enemy bishop or queen to the own king.
bool ep_opens_diagonal(const position* pos, int t) {
  const uint32_t s = pos->stm, o = s ^ 1;
  const int k = int(pos->ksq[s]);
  const int e = s == WHT ? t + 8 : t - 8;
  // Cut down to the king's line, the rays from the passed pawn run only two ways. If one ends on
  // the king and the other on a bishop or queen, the pawn was the only screen.
  const bitboard seen = bishop_attacks_of(pos, e) & full_line[k][e];
  return (seen & bit(k)) && (seen & (pos->brdH[o] | pos->brdG[o]));
}

// Both pawns leave the rank at once: a king and an enemy rook or queen seen
// from the two of them, one on each side.
bool ep_opens_rank(const position* pos, int f, int e) {
  const uint32_t s = pos->stm, o = s ^ 1;
  const bitboard king = pos->brdK[s], rq = pos->brdW[o] | pos->brdH[o];
  // With the king on 24, pawns on 27 and 28 and a rook on 31, b reaches the king and a the rook,
  // so the capture is refused.
  const bitboard a = rank_attacks_of(pos, e), b = rank_attacks_of(pos, f);
  return ((a & rq) && (b & king)) || ((a & king) && (b & rq));
}

bool null_allowed(const position* pos) {
  if (pos->ply[pos->crntply].incheck != 0) return false;
  return !(pos->pflg & F_null_move);
}

}  // namespace

int attacked_by_opponent(int q, const position* pos) {
  const uint32_t s = pos->stm, o = s ^ 1;
  // Looks outwards from q: a piece standing on q would attack just the squares from which its like
  // attacks q. For pawns this takes the table of the side to move, as pawn attacks are mirrored.
  if (bishop_attacks_of(pos, q) & (pos->brdH[o] | pos->brdG[o])) return 1;
  if (rook_attacks_of(pos, q) & (pos->brdH[o] | pos->brdW[o])) return 1;
  if (knight_attacks[q] & pos->brdS[o]) return 1;
  if ((s == WHT ? pawn_attacks_w[q] : pawn_attacks_b[q]) & pos->brdP[o]) return 1;
  if (king_attacks[q] & pos->brdK[o]) return 1;
  return 0;
}

int is_pseudo_legal(move_word m, position* pos, const position* occ) {
  const uint32_t s = pos->stm, o = s ^ 1;
  // A stored word may come from another position, so side, mover, path and victim are compared
  // with the present boards.
  if (move_side(m) != s) return 0;
  const uint32_t kind = move_kind_of(m), test = kind_test[kind];
  const int F = move_from(m), T = move_to(m);
  const bitboard tb = bit(T);
  const uint32_t c = kind_mover[kind];

  if (test & KT_QUIET) {
    if (!own_piece_on(pos, c, s, F)) return 0;
    return (quiet_reach(c, s, F, occ) & tb) && !(occ->brd & tb);
  }
  if (test & KT_CAPTURE) {
    if (!own_piece_on(pos, c, s, F)) return 0;
    const bitboard reach = c == PAWN ? pawn_attacks_by_side[F][s] : quiet_reach(c, s, F, occ);
    // The victim's class must match too: a stored capture of a rook fails when a bishop now stands
    // on the square.
    const uint32_t v = kind_victim[kind];
    return (reach & tb) && v <= QUEEN && (piece_board(pos, v)[o] & tb);
  }
  if (test & KT_NULL) return !(pos->pflg & F_null_move);
  if (test & KT_CASTLE) return castling_pseudo_legal(kind, pos, occ);
  if (test & KT_EN_PASSANT) {
    if (!(pos->pflg & F_double_push) || !(pos->brdP[s] & bit(F))) return 0;
    const int passed = move_to(pos->ply[pos->crntply - 1].move);
    // With the passed pawn on 28, White must land on 20. F is not compared with the passed pawn;
    // the word itself has to join F and T by a pawn capture.
    return T == (s == WHT ? passed - 8 : passed + 8);
  }
  if (test & KT_PROMOTION) {
    // There is no reach test here either: a promotion is a single step, so the pawn on F and the
    // state of T settle it.
    if (!(pos->brdP[s] & bit(F))) return 0;
    if (!(test & KT_SPECIAL_CAPTURE)) return !(occ->brd & tb);
    const uint32_t v = kind_victim[kind];
    return v <= QUEEN && (piece_board(pos, v)[o] & tb) != 0;
  }
  return 0;
}

int is_legal_stored(move_word m, position* pos) {
  const int F = move_from(m), T = move_to(m);
  switch (kind_category[move_kind_of(m)]) {
    case MC_NORMAL: return pin_allows(pos, F, T);
    case MC_EP: {
      if (ep_opens_diagonal(pos, T)) return 0;
      const uint32_t s = pos->stm, o = s ^ 1;
      const int k = int(pos->ksq[s]);
      if (rook_attacks_of(pos, F) & full_line[k][F] & (pos->brdH[o] | pos->brdW[o])) return 0;
      // The pair of pawns leaving the rank together: the test above looks
      // only from the capturing pawn and misses a rook behind the other one.
      if (ep_opens_rank(pos, F, pos->stm == WHT ? T + 8 : T - 8)) return 0;
      return pin_allows(pos, F, T);
    }
    case MC_KING: return !attacked_by_opponent(T, pos);
    // castling_pseudo_legal has already tested the king's square, the one it crosses and the one
    // it lands on.
    case MC_CASTLE: return 1;
    default: return null_allowed(pos);
  }
}

int is_legal_evasion(move_word m, position* pos) {
  const ply_state& ps = pos->ply[pos->crntply];
  const int F = move_from(m), T = move_to(m);
  const uint32_t w = ps.incheck;
  switch (kind_category[move_kind_of(m)]) {
    case MC_NORMAL:
      if (w & CHECK_DOUBLE) return 0;
      // A pinned piece cannot help: the squares that answer the check lie off its pin line.
      if (ps.bindbrd & bit(F)) return 0;
      return (ps.coverbrd & bit(T)) != 0;
    case MC_KING: {
      if (attacked_by_opponent(T, pos)) return 0;
      // Stepping along a checking line stays in the checker's reach once
      // the king no longer screens it.
      const int k = int(pos->ksq[pos->stm]);
      const int c1 = checker1_square(w);
      if ((full_line[k][c1] & bit(T)) && T != c1) return 0;
      if (w & CHECK_DOUBLE) {
        const int c2 = checker2_square(w);
        if ((full_line[k][c2] & bit(T)) && T != c2) return 0;
      }
      return 1;
    }
    // Castling, null moves and en passant end here; an en passant that takes the checking pawn is
    // still listed by gen_evasions.
    default: return 0;
  }
}

int is_legal_generated(move_word m, position* pos) {
  const int F = move_from(m), T = move_to(m);
  switch (kind_category[move_kind_of(m)]) {
    case MC_NORMAL: return pin_allows(pos, F, T);
    // Shorter than for a stored move, because gen_captures has already dropped the pairs that open
    // the rank.
    case MC_EP: return !ep_opens_diagonal(pos, T) && pin_allows(pos, F, T);
    case MC_KING:
    case MC_CASTLE: return 1;
    default: return null_allowed(pos);
  }
}

int legal_moves(position* pos, move_word* out, int cap) {
  // Works in the ply's own lists and resets their read positions, so a search still walking the
  // lists of this ply would lose its place.
  ply_state& ps = pos->ply[pos->crntply];
  move_list_block& lb = ps.lists;
  // Clearing the flags forces a rebuild; maps marked ready would otherwise be kept from an earlier
  // position at this ply.
  ps.btbat.ready = 0;
  ps.TrgtK.ready = 0;
  build_attack_maps(pos);
  lb.rdCP1 = lb.cntCP1 = lb.rdCP2 = lb.cntCP2 = lb.rdNCP = lb.cntNCP = 0;
  if (compute_check_state(1, pos)) {
    gen_evasions(1, pos);
  } else {
    // The threshold only chooses between CP1 and CP2, and both are read below, so 0 loses no move.
    gen_captures(1, 0, pos);
    gen_quiet_full(pos);
  }
  const uint64_t* lists[3] = {lb.CP1, lb.CP2, lb.NCP};
  const int counts[3] = {lb.cntCP1, lb.cntCP2, lb.cntNCP};
  int n = 0;
  for (int l = 0; l < 3; ++l)
    for (int i = 0; i < counts[l]; ++i) {
      const move_word m = entry_move(lists[l][i]);
      if (!is_legal_generated(m, pos)) continue;
      // Counting goes on past cap: with 40 legal moves and cap 10, ten are written and 40 is
      // returned, so a caller must bound its reading by cap.
      if (n < cap) out[n] = m;
      ++n;
    }
  return n;
}
