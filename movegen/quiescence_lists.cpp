// Lean generators of the quiescence search: one colour's attack maps,
// captures with queen promotions only, a couple of safe quiet checks, and
// the test whether a contested capture needs a full exchange evaluation.
#include "movegen/quiescence_lists.h"

#include "board/bits.h"
#include "movegen/attacks.h"
#include "movegen/move_lists.h"
#include "movegen/see.h"

namespace {

constexpr bitboard sq_bit(int s) { return bitboard{1} << s; }


// Carried by each capture and promotion made here. MV_UNCLEAR is added to these flags and does not
// replace MV_GOOD.
constexpr uint32_t QS_FLAGS = MV_TACTICAL | MV_GOOD;

}  // namespace

// Pawns are handled as whole boards by shifts, the four piece classes one piece at a time, and the
// king last. The attack maps keep squares held by the colour's own pieces, so atkBC also tells
// which of them are guarded.
void build_side_attacks(uint32_t c, position* pos) {
  btbat_maps& bt = pos->ply[pos->crntply].btbat;
  bt.ready = 1;
  const bitboard occ = pos->brd, P = pos->brdP[c];
  if (c == WHT) {
    bt.movP1[WHT] = (P >> 8) & ~occ;
    // The second step starts from pawns on their home rank and passes through movP1, so a piece on
    // either square stops it: e2 is 52, then 44, then 36.
    bt.movP2[WHT] = ((((P & 0x00FF000000000000ull) >> 8) & bt.movP1[WHT]) >> 8) & ~occ;
    // The mask drops the a-file before the shift, otherwise a pawn on a4 (32) would land on h6
    // (23). A pawn on e4 (36) gives d5 (27).
    bt.atklP[WHT] = (P & 0xFEFEFEFEFEFEFEFEull) >> 9;
    bt.atkrP[WHT] = (P & 0x7F7F7F7F7F7F7F7Full) >> 7;
  } else {
    bt.movP1[BLK] = (P << 8) & ~occ;
    bt.movP2[BLK] = ((((P & 0x000000000000FF00ull) << 8) & bt.movP1[BLK]) << 8) & ~occ;
    // Left and right are seen from the moving side, so Black's left capture goes towards the
    // h-file: e5 (28) gives f4 (37). The h-file is masked here for that reason.
    bt.atklP[BLK] = (P & 0x7F7F7F7F7F7F7F7Full) << 9;
    bt.atkrP[BLK] = (P & 0xFEFEFEFEFEFEFEFEull) << 7;
  }
  bt.atkAllP[c] = bt.atklP[c] | bt.atkrP[c];
  bt.atkBC[c] = bt.atkAllP[c];

  struct walk {
    bitboard pieces;
    uint8_t* count;
    uint8_t* squares;
    bitboard* boards;
    bitboard* all;
    int cls;
  };
  // Each row points into the ply's maps, so one loop fills the count, squares, boards and union of
  // all four classes.
  const walk walks[4] = {
      {pos->brdS[c], &bt.cntS[c], bt.fldS[c], bt.atkS[c], &bt.atkAllS[c], KNIGHT},
      {pos->brdG[c], &bt.cntG[c], bt.fldG[c], bt.atkG[c], &bt.atkAllG[c], BISHOP},
      {pos->brdW[c], &bt.cntW[c], bt.fldW[c], bt.atkW[c], &bt.atkAllW[c], ROOK},
      {pos->brdH[c], &bt.cntH[c], bt.fldH[c], bt.atkH[c], &bt.atkAllH[c], QUEEN},
  };
  for (const walk& w : walks) {
    bitboard b = w.pieces, all = 0;
    int n = 0;
    while (b) {
      // The per-class arrays are filled without any other bound check, so a position with more
      // than ten pieces of a class must be turned away earlier.
      TARVISH_ASSERT(n < 10);
      const int s = pop_msb(&b);
      bitboard a;
      switch (w.cls) {
        case KNIGHT: a = knight_attacks[s]; break;
        case BISHOP: a = bishop_attacks_of(pos, s); break;
        case ROOK: a = rook_attacks_of(pos, s); break;
        default: a = queen_attacks_of(pos, s); break;
      }
      // Square and board share the index n; the generators rely on this to pair a from-square with
      // its targets. Squares are stored from the highest down.
      w.squares[n] = uint8_t(s);
      w.boards[n] = a;
      all |= a;
      ++n;
    }
    *w.count = uint8_t(n);
    *w.all = all;
    bt.atkBC[c] |= all;
  }
  // The colour must have its king on the board, as the square is taken without a test for an empty
  // board.
  const int k = lsb(pos->brdK[c]);
  bt.fldK[c] = uint8_t(k);
  bt.atkK[c] = king_attacks[k];
  bt.atkBC[c] |= bt.atkK[c];
}

// Writes the captures of one piece class. n must be the stored count of class k for colour c, and
// the opponent's maps must be filled too, because the key depends on whether the target is
// guarded.
void emit_piece_captures_qs(uint32_t c, uint32_t k, int n, const btbat_maps& bt, move_list_block& lb,
                            uint32_t side_bit, position* pos) {
  const uint32_t o = 1 - c;
  const bitboard E = pos->brdBC[o];
  const bitboard* boards;
  const uint8_t* squares;
  bitboard all;
  switch (k) {
    case KNIGHT: boards = bt.atkS[c]; squares = bt.fldS[c]; all = bt.atkAllS[c]; break;
    case BISHOP: boards = bt.atkG[c]; squares = bt.fldG[c]; all = bt.atkAllG[c]; break;
    case ROOK: boards = bt.atkW[c]; squares = bt.fldW[c]; all = bt.atkAllW[c]; break;
    default: boards = bt.atkH[c]; squares = bt.fldH[c]; all = bt.atkAllH[c]; break;
  }
  if (!(all & E)) return;
  for (int i = n - 1; i >= 0; --i) {
    const int from = squares[i];
    bitboard targets = boards[i] & E;
    while (targets) {
      const int t = pop_lsb(&targets);
      const bitboard tb = sq_bit(t);
      const uint32_t v = victim_class_at(pos, o, tb);
      uint32_t key, flags = QS_FLAGS;
      // Taking an equal or dearer piece needs no look at the guards: knight takes rook gets 5 + 3
      // - 1 = 7, an even trade 5.
      if (v >= k) {
        key = 5 + v - k;
      } else if (bt.atkBC[o] & tb) {
        key = 5 - k;
        flags |= MV_UNCLEAR;
      } else {
        // Nothing can recapture, so the whole victim counts: 5 for a pawn, 8 for a rook.
        key = 5 + v;
        if (v != PAWN) lb.pk.qs_sure_gain = 1;
      }
      push_cp1(lb, uint32_t(capture_kind[k][v]) | (uint32_t(from) << 6) | (uint32_t(t) << 12) | side_bit | flags |
                       (key << 24));
    }
  }
}

void gen_captures_qs(position* pos) {
  ply_state& ps = pos->ply[pos->crntply];
  const btbat_maps& bt = ps.btbat;
  move_list_block& lb = ps.lists;
  const uint32_t s = pos->stm, o = 1 - s;
  const uint32_t side_bit = s << 18;
  const bitboard E = pos->brdBC[o];
  const bitboard last_rank = s == WHT ? 0x00000000000000FFull : 0xFF00000000000000ull;
  auto word = [&](uint32_t kind, int from, int to, uint32_t key) {
    return kind | (uint32_t(from) << 6) | (uint32_t(to) << 12) | side_bit | QS_FLAGS | (key << 24);
  };

  // Cleared before any generator step, since the steps below and emit_piece_captures_qs only ever
  // set it.
  lb.pk.qs_sure_gain = 0;

  if (bt.atkAllP[s] & E) {
    const bitboard dirs[2] = {bt.atklP[s], bt.atkrP[s]};
    // Undoes the shifts of build_side_attacks to find the from-square: a white capture on d5 (27)
    // through atklP came from 27 + 9 = 36, e4.
    const int back[2] = {s == WHT ? 9 : -9, s == WHT ? 7 : -7};
    for (int d = 0; d < 2; ++d) {
      bitboard targets = dirs[d] & E & ~last_rank;
      while (targets) {
        const int t = pop_lsb(&targets);
        const uint32_t v = victim_class_at(pos, o, sq_bit(t));
        // This counts as a gain even on a guarded square, since a recapture takes only a pawn.
        if (v != PAWN) lb.pk.qs_sure_gain = 1;
        push_cp1(lb, word(capture_kind[PAWN][v], t + back[d], t, 4));
      }
    }
    if (bt.atkAllP[s] & last_rank) {
      for (int d = 0; d < 2; ++d) {
        bitboard targets = dirs[d] & E & last_rank;
        while (targets) {
          const int t = pop_lsb(&targets);
          const uint32_t v = victim_class_at(pos, o, sq_bit(t));
          push_cp1(lb, word(promo_capture_kind[v][PROMO_QUEEN], t + back[d], t, 10));
        }
      }
    }
  }

  if (pos->pflg & F_double_push) {
    // P is where the double-stepped pawn stands. The squares attacked from the one behind it are
    // its neighbours on the rank: for a black pawn on d5 (27), a white pawn on d4 (35) attacks c5
    // and e5. The capture lands on P - 8, d6.
    const int P = move_to(pos->ply[pos->crntply - 1].move);
    bitboard cands = (s == WHT ? pawn_attacks_by_side[P + 8][WHT] : pawn_attacks_by_side[P - 8][BLK]) & pos->brdP[s];
    const bitboard enemy_rq = pos->brdW[o] | pos->brdH[o], own_king = pos->brdK[s];
    // The two pawns stand side by side, so each one's rank attacks look past it on the outer side.
    // An enemy rook or queen seen by one and the own king seen by the other would face each other
    // after the capture.
    const bitboard rank_p = rank_attacks_of(pos, P);
    while (cands) {
      const int q = pop_lsb(&cands);
      const bitboard rank_q = rank_attacks_of(pos, q);
      // Both pawns leave the rank: the king must not be left facing a rook.
      if (((rank_p & enemy_rq) && (rank_q & own_king)) || ((rank_p & own_king) && (rank_q & enemy_rq))) continue;
      push_cp1(lb, word(PXP_EP, q, s == WHT ? P - 8 : P + 8, 0));
    }
  }

  {
    bitboard targets = bt.movP1[s] & last_rank;
    while (targets) {
      const int t = pop_lsb(&targets);
      push_cp1(lb, word(promo_kind[PROMO_QUEEN], s == WHT ? t + 8 : t - 8, t, 9));
    }
  }

  {
    // The opponent's map includes the pieces it guards, so removing it leaves only victims the
    // king may take without stepping into an attack.
    bitboard targets = E & bt.atkK[s] & ~bt.atkBC[o];
    const int ks = bt.fldK[s];
    while (targets) {
      const int t = pop_lsb(&targets);
      const uint32_t v = victim_class_at(pos, o, sq_bit(t));
      if (v != PAWN) lb.pk.qs_sure_gain = 1;
      push_cp1(lb, word(capture_kind[KING][v], ks, t, 5 + v));
    }
  }

  // Indexed by piece class; the pawn slot is a filler because pawns were handled above.
  const uint8_t counts[5] = {0, bt.cntS[s], bt.cntG[s], bt.cntW[s], bt.cntH[s]};
  for (uint32_t k = KNIGHT; k <= QUEEN; ++k)
    if (counts[k]) emit_piece_captures_qs(s, k, counts[k], bt, lb, side_bit, pos);
}

// Looks outward from the enemy king for empty squares where a piece would give check, then keeps
// those that a piece of that class can reach. Both colours' maps must be filled, as the king's
// square comes from the opponent's.
void gen_safe_checks_qs(position* pos) {
  ply_state& ps = pos->ply[pos->crntply];
  const btbat_maps& bt = ps.btbat;
  move_list_block& lb = ps.lists;
  const uint32_t s = pos->stm, o = 1 - s;
  const int K = bt.fldK[o];
  const bitboard reach = bt.atkBC[s] & ~pos->brd;
  const bitboard D = bishop_attacks_of(pos, K) & reach;
  const bitboard L = rook_attacks_of(pos, K) & reach;
  const bitboard N = knight_attacks[K] & reach;
  const bitboard Q = D | L;

  struct visit {
    uint32_t cls;
    int n;
    const uint8_t* squares;
    const bitboard* boards;
    bitboard checks;
  };
  // The order matters because the search stops at two: queen checks are tried first and rook
  // checks last.
  const visit visits[4] = {
      {QUEEN, bt.cntH[s], bt.fldH[s], bt.atkH[s], Q},
      {KNIGHT, bt.cntS[s], bt.fldS[s], bt.atkS[s], N},
      {BISHOP, bt.cntG[s], bt.fldG[s], bt.atkG[s], D},
      {ROOK, bt.cntW[s], bt.fldW[s], bt.atkW[s], L},
  };
  int kept = 0;
  for (const visit& v : visits) {
    for (int i = v.n - 1; i >= 0; --i) {
      bitboard targets = v.boards[i] & v.checks;
      while (targets) {
        const int t = pop_msb(&targets);
        const move_word m = make_move_word(quiet_kind[v.cls], v.squares[i], t, s, 32);
        const int x = see(m, pos);
        // The sign of see is fixed by colour, not by the side to move: White needs zero or more,
        // Black zero or less. An even exchange passes for both.
        if (s == WHT ? x >= 0 : x <= 0) {
          push_cp1(lb, m | MV_CHECK | MV_GOOD);
          if (++kept == 2) return;
        }
      }
    }
  }
}

namespace {

// Pieces met first from f on either side along the line of `line` (a full
// line through f), with the present occupancy.
inline bitboard line_reach(const position* pos, int f, bitboard line, bool diagonal) {
  return (diagonal ? bishop_attacks_of(pos, f) : rook_attacks_of(pos, f)) & line;
}

}  // namespace

// Asks whether a second own attacker, or a slider lined up behind the mover, could join the
// exchange on the target. If not, the capture and one recapture settle it and 0 is returned.
int capture_needs_see(move_word m, position* pos) {
  const btbat_maps& bt = pos->ply[pos->crntply].btbat;
  const uint32_t s = pos->stm;
  const int T = move_to(m), F = move_from(m);
  const bitboard tb = sq_bit(T);
  const uint32_t c = kind_mover[move_kind_of(m)];
  const bitboard bq_any = pos->brdG[WHT] | pos->brdG[BLK] | pos->brdH[WHT] | pos->brdH[BLK];
  const bitboard rq_any = pos->brdW[WHT] | pos->brdW[BLK] | pos->brdH[WHT] | pos->brdH[BLK];
  const uint8_t rel = square_relation[F][T];
  const bool diag = rel == REL_DIAG_A8H1 || rel == REL_DIAG_A1H8;
  const bool straight = rel == REL_RANK || rel == REL_FILE;
  auto count_boards = [&](const bitboard* boards, int n) {
    int hits = 0;
    for (int i = 0; i < n; ++i) hits += (boards[i] & tb) ? 1 : 0;
    return hits;
  };
  switch (c) {
    case PAWN: {
      const bitboard last_rank = s == WHT ? 0x00000000000000FFull : 0xFF00000000000000ull;
      if (tb & last_rank) return 1;
      // One pawn attacks a square from one side only, so a hit in both maps means a second pawn
      // besides the mover.
      if ((bt.atklP[s] & tb) && (bt.atkrP[s] & tb)) return 1;
      if ((bt.atkAllS[s] | bt.atkAllG[s] | bt.atkAllW[s] | bt.atkAllH[s] | bt.atkK[s]) & tb) return 1;
      if (!diag) return bq_any ? 1 : 0;
      // The reach runs both ways from F and includes the first piece met, so a bishop or queen
      // standing on the target also gives 1.
      return (line_reach(pos, F, full_line[F][T], true) & bq_any) ? 1 : 0;
    }
    case KNIGHT:
      // The mover's own board already hits the target, so its class needs two hits, while one hit
      // from any other class is enough.
      if (bt.cntS[s] > 1 && count_boards(bt.atkS[s], bt.cntS[s]) >= 2) return 1;
      // A knight never shares a line with its target, so its leaving F uncovers no slider towards
      // it and no line test is needed.
      return ((bt.atkAllP[s] | bt.atkAllG[s] | bt.atkAllW[s] | bt.atkAllH[s] | bt.atkK[s]) & tb) ? 1 : 0;
    case BISHOP:
      if (bt.cntG[s] > 1 && count_boards(bt.atkG[s], bt.cntG[s]) >= 2) return 1;
      if ((bt.atkAllS[s] | bt.atkAllP[s] | bt.atkAllW[s] | bt.atkAllH[s] | bt.atkK[s]) & tb) return 1;
      if (!diag) return bq_any ? 1 : 0;
      return (line_reach(pos, F, full_line[F][T], true) & bq_any) ? 1 : 0;
    case ROOK:
      if (count_boards(bt.atkW[s], bt.cntW[s]) >= 2) return 1;
      if ((bt.atkAllS[s] | bt.atkAllP[s] | bt.atkAllG[s] | bt.atkAllH[s] | bt.atkK[s]) & tb) return 1;
      if (!straight) return rq_any ? 1 : 0;
      return (line_reach(pos, F, full_line[F][T], false) & rq_any) ? 1 : 0;
    case QUEEN: {
      if (count_boards(bt.atkH[s], bt.cntH[s]) >= 2) return 1;
      if ((bt.atkAllS[s] | bt.atkAllP[s] | bt.atkAllG[s] | bt.atkAllW[s] | bt.atkK[s]) & tb) return 1;
      const bitboard line = full_line[F][T];
      // Only own sliders are looked for here, unlike in the pawn, bishop and rook cases, so the
      // captured piece itself cannot trigger the result.
      if (straight) return (line_reach(pos, F, line, false) & (pos->brdH[s] | pos->brdW[s])) ? 1 : 0;
      if (diag) return (line_reach(pos, F, line, true) & (pos->brdH[s] | pos->brdG[s])) ? 1 : 0;
      return 1;
    }
    default:
      // This is the king's case: gen_captures_qs lets it take only on squares the opponent does
      // not attack, so no exchange follows.
      return 0;
  }
}
