// Per-ply attack maps, the check state of the side to move and the
// king-target records from which checks are read.
#pragma once

#include <cstdint>

#include "board/move.h"
#include "board/position.h"
#include "board/tables.h"

// incheck word: bit 0 in check, bit 1 double check, then class and square of
// the first checker (bits 2-4, 5-10) and of the second (bits 11-13, 14-19).
enum : uint32_t { CHECK_SINGLE = 0x1, CHECK_DOUBLE = 0x2 };
constexpr uint32_t checker1_class(uint32_t w) { return (w >> 2) & 7; }
constexpr int checker1_square(uint32_t w) { return int((w >> 5) & 63); }
constexpr uint32_t checker2_class(uint32_t w) { return (w >> 11) & 7; }
constexpr int checker2_square(uint32_t w) { return int((w >> 14) & 63); }

// Fills the ply's btbat once per node (ready flag), then refreshes the game
// phase flags.
void build_attack_maps(position* pos);

// Writes incheck, coverbrd and bindbrd of the ply; returns 1 in check. With
// refresh the own king's TrgtK is rebuilt first, else it must be current.
int compute_check_state(int refresh, position* pos);

// 1 when the side to move is in check; fills the ply's TrgtK when not ready.
int is_in_check(position* pos);

// In a double check only the king moves: the squares it may step to, free of
// its own men and of attacks, and off the line of a sliding checker beyond it.
bitboard double_check_king_targets(const ply_state& ps, const position* pos, uint32_t c);

// Squares from which a piece of each class would attack square t, pawns of
// the colour opposite to c (c is the colour whose pawn would stand on t).
inline void fill_trgtk(int t, trgtk_record* r, uint32_t c, const position* pos) {
  if (r->ready == 1) return;
  r->brdchkP = c == WHT ? pawn_attacks_w[t] : pawn_attacks_b[t];
  r->brdchkS = knight_attacks[t];
  r->brdchkG = bishop_attacks_of(pos, t);
  r->brdchkW = rook_attacks_of(pos, t);
  r->brdchkAll = r->brdchkP | r->brdchkS | r->brdchkG | r->brdchkW;
  r->ready = 1;
}
inline void fill_trgtk_king(trgtk_record* r, const position* pos) {
  fill_trgtk(int(pos->ksq[pos->stm]), r, pos->stm, pos);
}
inline void fill_trgtk_square(int t, trgtk_record* r, const position* pos) { fill_trgtk(t, r, pos->stm, pos); }

// MV_CHECK when the mover gives check on its to-square, read from the
// opponent king's record of the position before the move. Discovered checks
// are not seen; a promotion checks only as the pawn would.
inline uint32_t gives_direct_check(move_word m, const trgtk_record* t) {
  const bitboard to = bitboard{1} << move_to(m);
  bitboard from_sq;
  switch (kind_mover[move_kind_of(m)]) {
    case PAWN: from_sq = t->brdchkP; break;
    case KNIGHT: from_sq = t->brdchkS; break;
    case BISHOP: from_sq = t->brdchkG; break;
    case ROOK: from_sq = t->brdchkW; break;
    case QUEEN: from_sq = t->brdchkG | t->brdchkW; break;
    default: return 0;
  }
  return (from_sq & to) ? uint32_t(MV_CHECK) : 0u;
}
