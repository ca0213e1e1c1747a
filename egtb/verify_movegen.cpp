// Generators of the tablebase verification search, each templated on the
// side to move so that White's and Black's forms come from one source.
#include "egtb/verify_movegen.h"

#include "board/bits.h"
#include "board/move.h"
#include "board/tables.h"
#include "movegen/attacks.h"
#include "movegen/legality.h"
#include "movegen/move_lists.h"

namespace {

// Appends moves to the NCP list of the live ply, reading the attack maps and check state already
// built for it. The entry points at the end pick the White or Black instance by the side to move.
// Evasions form a complete list by themselves, while a side not in check gets captures and quiets
// from separate calls. Nothing here clears or sorts the list, so a caller can sort the captures
// before it appends the quiets.
constexpr bitboard bit(int s) { return bitboard{1} << s; }
// Higher than any capture or promotion key here: an undefended queen gives 18, a promotion with
// capture 20.
constexpr uint32_t QUIET_KEY = 32;

template <uint32_t C>
struct side {
  static constexpr uint32_t o = C ^ 1;
  // Square 0 is a8, so White moves towards lower numbers and promotes in the lowest byte.
  static constexpr bitboard last_rank = C == WHT ? 0x00000000000000FFull : 0xFF00000000000000ull;
  // from = to + offset: a push, a capture along atklP, along atkrP
  static constexpr int push = C == WHT ? 8 : -8;
  // White's e4xd5 lands on 27 and comes from 27 + 9 = 36; e4xf5 lands on 29 and comes from 29 + 7
  // = 36. Black's signs are reversed, so d5xe4 is 36 - 9 = 27.
  static constexpr int from_left = C == WHT ? 9 : -9;
  static constexpr int from_right = C == WHT ? 7 : -7;
};

void push(position* pos, uint32_t kind, int f, int t, uint32_t c, uint32_t key, uint32_t flags = 0) {
  push_ncp(pos->ply[pos->crntply].lists, make_move_word(kind, f, t, c, key) | flags, 0);
}

// Victim key of the capture generators: twice the victim's worth, less the
// attacker's worth when the square is defended, never below 0.
uint32_t capture_key(uint32_t victim, uint32_t attacker, bool defended) {
  // A knight taking a defended rook gets 10 - 3 = 7, an undefended one 10; a rook taking a
  // defended pawn would get 4 - 5 and is held at 0.
  const int k = 2 * tb_piece_value[victim] - (defended ? tb_piece_value[attacker] : 0);
  return k < 0 ? 0u : uint32_t(k);
}

// The men of colour o of class `lowest` or higher (kings never).
bitboard victims_from(const position* pos, uint32_t o, uint32_t lowest) {
  const bitboard by_class[5] = {pos->brdP[o], pos->brdS[o], pos->brdG[o], pos->brdW[o], pos->brdH[o]};
  bitboard v = 0;
  // With TB_NO_VICTIM the start is already past QUEEN, so the loop does not run and the set stays
  // empty.
  for (uint32_t k = lowest; k <= QUEEN; ++k) v |= by_class[k];
  return v;
}

// A view into the ply's btbat, not a copy: atk[i] is the attack board of the piece on fld[i], for
// i below n. It holds only as long as those maps do.
struct piece_class {
  uint32_t cls;
  int n;
  const uint8_t* fld;
  const bitboard* atk;
};
// Knights, bishops, rooks, queens of colour c with their attack boards.
void piece_classes(const btbat_maps& bt, uint32_t c, piece_class out[4]) {
  out[0] = {KNIGHT, bt.cntS[c], bt.fldS[c], bt.atkS[c]};
  out[1] = {BISHOP, bt.cntG[c], bt.fldG[c], bt.atkG[c]};
  out[2] = {ROOK, bt.cntW[c], bt.fldW[c], bt.atkW[c]};
  out[3] = {QUEEN, bt.cntH[c], bt.fldH[c], bt.atkH[c]};
}

bool is_slider(uint32_t cls) { return cls == BISHOP || cls == ROOK || cls == QUEEN; }

// No single capture or interposition answers two checkers, so only the king moves.
template <uint32_t C>
void double_check_evasions(const ply_state& ps, position* pos) {
  using S = side<C>;
  const int K = ps.btbat.fldK[C];
  bitboard targets = double_check_king_targets(ps, pos, C);
  while (targets) {
    const int t = pop_lsb(&targets);
    const bitboard tb = bit(t);
    if (pos->brdBC[S::o] & tb)
      push(pos, capture_kind[KING][victim_class_at(pos, S::o, tb)], K, t, C, 0, MV_TACTICAL);
    else
      push(pos, K_MOVE, K, t, C, QUIET_KEY);
  }
}

// Every man but the king must land on a square of coverbrd, by taking the checker or by stepping
// in between; the king must leave the attacked squares. The search skips its legality test for
// evasions, so each illegal move has to be dropped here.
template <uint32_t C>
void single_check_evasions(const ply_state& ps, position* pos) {
  using S = side<C>;
  const btbat_maps& bt = ps.btbat;
  const uint32_t w = ps.incheck;
  const bitboard cover = ps.coverbrd, bind = ps.bindbrd;
  const bitboard own = pos->brdBC[C], E = pos->brdBC[S::o];
  const int K = bt.fldK[C], c1 = checker1_square(w);

  piece_class classes[4];
  piece_classes(bt, C, classes);
  for (const piece_class& cl : classes) {
    for (int i = cl.n - 1; i >= 0; --i) {
      const int f = cl.fld[i];
      if (bind & bit(f)) continue;  // a pinned piece cannot parry
      bitboard targets = cl.atk[i] & cover & ~own;
      while (targets) {
        const int t = pop_lsb(&targets);
        const bitboard tb = bit(t);
        if (E & tb)
          push(pos, capture_kind[cl.cls][victim_class_at(pos, S::o, tb)], f, t, C, 0, MV_TACTICAL);
        else
          push(pos, quiet_kind[cl.cls], f, t, C, QUIET_KEY);
      }
    }
  }

  {
    const bool slider = is_slider(checker1_class(w));
    // With a rook on e8 and the king on e4, the king itself shields e3 from the rook, so an attack
    // map can miss that e3 stays in check. Comparing lines from the checker catches it.
    const uint8_t line = square_relation[c1][K];
    // The opponent's attack board includes squares of its own men that are defended, so a defended
    // checker is not taken by the king.
    bitboard targets = bt.atkK[C] & ~own & ~bt.atkBC[S::o];
    while (targets) {
      const int t = pop_lsb(&targets);
      // In front of or behind the king on the checking line.
      if (slider && square_relation[c1][t] == line) continue;
      const bitboard tb = bit(t);
      if (E & tb)
        push(pos, capture_kind[KING][victim_class_at(pos, S::o, tb)], K, t, C, 0, MV_TACTICAL);
      else
        push(pos, K_MOVE, K, t, C, QUIET_KEY);
    }
  }

  // Pushes reach empty squares, so here cover means interposing; the captures of the checker
  // follow further down.
  bitboard steps = bt.movP1[C] & cover;
  while (steps) {
    const int t = pop_lsb(&steps), f = t + S::push;
    if (bind & bit(f)) continue;
    if (bit(t) & S::last_rank)
      push(pos, promo_kind[PROMO_QUEEN], f, t, C, 0, MV_TACTICAL);
    else
      push(pos, P_MOVE, f, t, C, QUIET_KEY);
  }
  bitboard doubles = bt.movP2[C] & cover;
  while (doubles) {
    const int t = pop_lsb(&doubles), f = t + 2 * S::push;
    if (bind & bit(f)) continue;
    push(pos, P_MOVE, f, t, C, QUIET_KEY);
  }

  const bitboard dirs[2] = {bt.atklP[C], bt.atkrP[C]};
  const int offs[2] = {S::from_left, S::from_right};
  for (int d = 0; d < 2; ++d) {
    bitboard targets = cover & dirs[d] & E;
    while (targets) {
      const int t = pop_lsb(&targets), f = t + offs[d];
      if (bind & bit(f)) continue;
      const uint32_t v = victim_class_at(pos, S::o, bit(t));
      if (bit(t) & S::last_rank)
        push(pos, promo_capture_kind[v][PROMO_QUEEN], f, t, C, 0, MV_TACTICAL);
      else
        push(pos, capture_kind[PAWN][v], f, t, C, 0, MV_TACTICAL);
    }
  }

  // En passant answers the check when the checker is the pawn that has just made its double step.
  // Its target square lies behind that pawn and need not be in cover, so the loops above do not
  // find it.
  if ((pos->pflg & F_double_push) && c1 == move_to(pos->ply[pos->crntply - 1].move)) {
    // The capturers stand beside the checker, on the squares that a pawn of this side one step
    // behind it would attack. For White and a checker on d5 (27), a pawn on d4 (35) attacks c5 and
    // e5, and the capture lands on d6 (19).
    bitboard cands = pawn_attacks_by_side[c1 + S::push][C] & pos->brdP[C] & ~bind;
    while (cands) {
      const int p = pop_lsb(&cands);
      const move_word m = make_move_word(PXP_EP, p, c1 - S::push, C) | MV_TACTICAL;
      // A set-up position can hide a slider behind the two pawns; the
      // search takes every evasion as legal, so test this one here.
      if (is_legal_generated(m, pos)) push_ncp(pos->ply[pos->crntply].lists, m, 0);
    }
  }
}

// Pairs boards.piece[c][i] with the piece on fld[i], so the boards passed in must keep the order
// of the ply's btbat, even when they hold only a selection of the targets.
template <uint32_t C>
void piece_captures(const tb_capture_boards& boards, uint32_t lowest, bitboard exchange_test, position* pos) {
  using S = side<C>;
  const btbat_maps& bt = pos->ply[pos->crntply].btbat;
  const bitboard victims = victims_from(pos, S::o, lowest), defended = bt.atkBC[S::o];
  piece_class classes[4];
  piece_classes(bt, C, classes);
  for (int c = 0; c < 4; ++c) {
    // The union shows at once that no piece of this class reaches a wanted victim.
    if (!(boards.all[c] & victims)) continue;
    const piece_class& cl = classes[c];
    for (int i = cl.n - 1; i >= 0; --i) {
      bitboard targets = boards.piece[c][i] & victims;
      while (targets) {
        const int t = pop_lsb(&targets);
        const bitboard tb = bit(t);
        const uint32_t v = victim_class_at(pos, S::o, tb);
        // The mark asks for an exchange evaluation later: the quiescence runs see on such a
        // capture just before making it and passes it over if it loses material.
        const uint32_t flags = MV_TACTICAL | ((exchange_test & tb) ? uint32_t(MV_UNCLEAR) : 0u);
        push(pos, capture_kind[cl.cls][v], cl.fld[i], t, C, capture_key(v, cl.cls, (defended & tb) != 0),
             flags);
      }
    }
  }
}

template <uint32_t C>
void king_captures(position* pos) {
  using S = side<C>;
  const btbat_maps& bt = pos->ply[pos->crntply].btbat;
  // Defended men are left out, so the key is always twice the victim's worth. The set does not
  // depend on the lowest victim asked for.
  bitboard targets = bt.atkK[C] & pos->brdBC[S::o] & ~bt.atkBC[S::o];
  const int K = bt.fldK[C];
  while (targets) {
    const int t = pop_lsb(&targets);
    const uint32_t v = victim_class_at(pos, S::o, bit(t));
    push(pos, capture_kind[KING][v], K, t, C, capture_key(v, KING, false), MV_TACTICAL);
  }
}

// lowest limits plain pawn captures and piece captures; promotions, en passant and king captures
// are listed whatever its value.
template <uint32_t C>
void captures(const tb_capture_boards& boards, uint32_t lowest, bitboard exchange_test, position* pos) {
  using S = side<C>;
  const btbat_maps& bt = pos->ply[pos->crntply].btbat;
  const bitboard E = pos->brdBC[S::o], defended = bt.atkBC[S::o];
  const bitboard victims = victims_from(pos, S::o, lowest);
  const bitboard dirs[2] = {bt.atklP[C], bt.atkrP[C]};
  const int offs[2] = {S::from_left, S::from_right};

  for (int d = 0; d < 2; ++d) {
    // Last-rank targets are left to the next loop, else the same capture would be listed a second
    // time without its promotion.
    bitboard targets = dirs[d] & victims & ~S::last_rank;
    while (targets) {
      const int t = pop_lsb(&targets);
      const uint32_t v = victim_class_at(pos, S::o, bit(t));
      push(pos, capture_kind[PAWN][v], t + offs[d], t, C, capture_key(v, PAWN, (defended & bit(t)) != 0),
           MV_TACTICAL);
    }
  }
  for (int d = 0; d < 2; ++d) {
    // Takes every enemy man, not just the wanted victims, because the new queen is worth the move
    // even when the victim is not. The key 20 stands above the 18 of an undefended queen.
    bitboard targets = dirs[d] & E & S::last_rank;
    while (targets) {
      const int t = pop_lsb(&targets);
      const uint32_t v = victim_class_at(pos, S::o, bit(t));
      push(pos, promo_capture_kind[v][PROMO_QUEEN], t + offs[d], t, C, 20, MV_TACTICAL);
    }
  }

  if (pos->pflg & F_double_push) {
    const int P = move_to(pos->ply[pos->crntply - 1].move);
    bitboard cands = pawn_attacks_by_side[P + S::push][C] & pos->brdP[C];
    const bitboard enemy_rq = pos->brdW[S::o] | pos->brdH[S::o], own_king = pos->brdK[C];
    const bitboard rank_p = rank_attacks_of(pos, P);
    while (cands) {
      const int q = pop_lsb(&cands);
      // With the king on a5, pawns on d5 and e5 and an enemy rook on h5, the e5 pawn sees the rook
      // and the d5 pawn sees the king, so d5xe6 would open the rank.
      const bitboard rank_q = rank_attacks_of(pos, q);
      // Both pawns leave the rank: the king must not be left facing a rook.
      if (((rank_p & enemy_rq) && (rank_q & own_king)) || ((rank_p & own_king) && (rank_q & enemy_rq)))
        continue;
      // The key 2 is what capture_key gives a pawn that takes a defended pawn, 4 - 2.
      push(pos, PXP_EP, q, P - S::push, C, 2, MV_TACTICAL);
    }
  }

  bitboard promotions = bt.movP1[C] & S::last_rank;
  while (promotions) {
    const int t = pop_lsb(&promotions);
    // The key 15 lies between the 10 of an undefended rook and the 18 of an undefended queen.
    push(pos, promo_kind[PROMO_QUEEN], t + S::push, t, C, 15, MV_TACTICAL);
  }

  king_captures<C>(pos);
  piece_captures<C>(boards, lowest, exchange_test, pos);
}

template <uint32_t C>
void piece_quiets(position* pos) {
  const btbat_maps& bt = pos->ply[pos->crntply].btbat;
  const bitboard empty = ~pos->brd;
  piece_class classes[4];
  piece_classes(bt, C, classes);
  for (const piece_class& cl : classes) {
    for (int i = cl.n - 1; i >= 0; --i) {
      bitboard targets = cl.atk[i] & empty;
      while (targets) push(pos, quiet_kind[cl.cls], cl.fld[i], pop_lsb(&targets), C, QUIET_KEY);
    }
  }
}

// Steps onto the last rank are left out because captures lists them as promotions; both generators
// together give each push once.
template <uint32_t C>
void pawn_pushes(position* pos) {
  using S = side<C>;
  const btbat_maps& bt = pos->ply[pos->crntply].btbat;
  bitboard doubles = bt.movP2[C];
  while (doubles) {
    const int t = pop_msb(&doubles);
    // A double step to e4 (36) comes from 36 + 16 = 52, which is e2.
    push(pos, P_MOVE, t + 2 * S::push, t, C, QUIET_KEY);
  }
  bitboard steps = bt.movP1[C] & ~S::last_rank;
  while (steps) {
    const int t = pop_msb(&steps);
    push(pos, P_MOVE, t + S::push, t, C, QUIET_KEY);
  }
}

template <uint32_t C>
void quiets(position* pos) {
  const btbat_maps& bt = pos->ply[pos->crntply].btbat;
  piece_quiets<C>(pos);
  pawn_pushes<C>(pos);
  // The attack board is enough here: with the side not in check, no slider's line ends at the
  // king, so no square behind it is hidden. This is why the generator must not be used for a side
  // in check.
  bitboard targets = bt.atkK[C] & ~pos->brd & ~bt.atkBC[C ^ 1];
  const int K = bt.fldK[C];
  while (targets) push(pos, K_MOVE, K, pop_lsb(&targets), C, QUIET_KEY);
}

template <uint32_t C>
void evasions(position* pos) {
  const ply_state& ps = pos->ply[pos->crntply];
  // The double-check bit must be tested first, since the single-check code looks at one checker
  // only and would offer moves that leave the other standing.
  if (ps.incheck & CHECK_DOUBLE)
    double_check_evasions<C>(ps, pos);
  else
    single_check_evasions<C>(ps, pos);
}

// One entry point per generator, choosing the colour's instance.
template <void (*W)(position*), void (*B)(position*)>
void by_side(position* pos) {
  if (pos->stm == WHT)
    W(pos);
  else
    B(pos);
}

}  // namespace

// The result points into bt and must not outlive it or be used after the ply's maps are rebuilt.
tb_capture_boards tb_btbat_capture_boards(const btbat_maps& bt, uint32_t c) {
  return {{bt.atkS[c], bt.atkG[c], bt.atkW[c], bt.atkH[c]},
          {bt.atkAllS[c], bt.atkAllG[c], bt.atkAllW[c], bt.atkAllH[c]}};
}

void egtb_gen_evasions(position* pos) { by_side<evasions<WHT>, evasions<BLK>>(pos); }
void egtb_gen_king_captures(position* pos) { by_side<king_captures<WHT>, king_captures<BLK>>(pos); }
void egtb_gen_quiets(position* pos) { by_side<quiets<WHT>, quiets<BLK>>(pos); }
void egtb_gen_piece_quiets(position* pos) { by_side<piece_quiets<WHT>, piece_quiets<BLK>>(pos); }
void egtb_gen_pawn_pushes(position* pos) { by_side<pawn_pushes<WHT>, pawn_pushes<BLK>>(pos); }

// Chooses the colour by hand because by_side takes only generators whose sole argument is the
// position.
void egtb_gen_captures(const tb_capture_boards& boards, uint32_t lowest_victim, bitboard exchange_test,
                       position* pos) {
  if (pos->stm == WHT)
    captures<WHT>(boards, lowest_victim, exchange_test, pos);
  else
    captures<BLK>(boards, lowest_victim, exchange_test, pos);
}

void egtb_gen_piece_captures(const tb_capture_boards& boards, uint32_t lowest_victim, bitboard exchange_test,
                             position* pos) {
  if (pos->stm == WHT)
    piece_captures<WHT>(boards, lowest_victim, exchange_test, pos);
  else
    piece_captures<BLK>(boards, lowest_victim, exchange_test, pos);
}
