// Steps the two quiet generators share: list appends, the history score,
// castling and the square-control table of pawn pushes.
#pragma once

#include <cstdint>

#include "board/board.h"
#include "movegen/attacks.h"
#include "movegen/move_lists.h"
#include "movegen/see.h"
#include "search/frame.h"
#include "search/killers.h"

namespace quiet_detail {

inline void push_quiet(move_list_block& lb, move_word m, uint32_t score) { push_ncp(lb, m, score); }

// The history counter of the move for the side to move, from the half of the
// tree the ply lies in. Counter and score half are both 32 bits unsigned, so
// the counter goes in whole.
inline uint32_t history_score(const position* pos, int from, int to) {
  return history[pos->stm][history_half(pos->crntply)][to * 64 + from];
}

inline constexpr bitboard sq_bit(int s) { return bitboard{1} << s; }

// Castlings of the side to move: the king has not left its square, the
// rook is at home and unmoved, the squares between are empty and the king's
// path is not attacked. The king's own square is not tested: the generators
// run only when the side is not in check. The castled bits are not read:
// castling sets the king's bit as well, and a set-up marks a side with few
// pieces as castled for the evaluation while its king may still castle.
inline void emit_castlings(const position* pos, const btbat_maps& bt, move_list_block& lb) {
  const uint32_t s = pos->stm, o = 1 - s;
  const bitboard occ = pos->brd, atk = bt.atkBC[o], rooks = pos->brdW[s];
  if (pos->pflg & (s == WHT ? F_Ke1 : F_Ke8)) return;
  const int b = s == WHT ? SQ_B1 : SQ_B8, c = s == WHT ? SQ_C1 : SQ_C8, d = s == WHT ? SQ_D1 : SQ_D8;
  const int f = s == WHT ? SQ_F1 : SQ_F8, g = s == WHT ? SQ_G1 : SQ_G8;
  const int a_sq = s == WHT ? SQ_A1 : SQ_A8, h_sq = s == WHT ? SQ_H1 : SQ_H8;
  const uint32_t h_moved = s == WHT ? F_Wh1 : F_Wh8, a_moved = s == WHT ? F_Wa1 : F_Wa8;
  const uint32_t score = history[s][history_half(pos->crntply)][0];  // castlings share index 0
  if (!(pos->pflg & h_moved) && !(occ & (sq_bit(f) | sq_bit(g))) && (rooks & sq_bit(h_sq)) &&
      !(atk & (sq_bit(f) | sq_bit(g))))
    push_quiet(lb, make_move_word(CASTLE_00, 0, 0, s, 42) | MV_GOOD, score);
  if (!(pos->pflg & a_moved) && !(occ & (sq_bit(b) | sq_bit(c) | sq_bit(d))) && (rooks & sq_bit(a_sq)) &&
      !(atk & (sq_bit(c) | sq_bit(d))))
    push_quiet(lb, make_move_word(CASTLE_000, 0, 0, s, 37) | MV_GOOD, score);
}

struct push_verdict {
  uint32_t flag;
  uint32_t key;  // the key of the non-rook files
};

// Judgement of a pawn push by the square's control. T: preferred target;
// p: enemy pawns attacking it; S: own pawn support; D: defended by own
// pieces or king; A: attacked by enemy pieces or king; R: own rook or queen
// behind the pawn.
inline push_verdict pawn_push_verdict(bool T, int p, bool S, bool D, bool A, bool R) {
  if (!T) {
    if (p == 0) {
      if (S || !A) return {MV_GOOD, 29};
      return (D || R) ? push_verdict{MV_UNCLEAR, 28} : push_verdict{MV_BAD, 25};
    }
    if (p == 1) {
      if (S && D) return {MV_UNCLEAR, 29};
      if (S || D || R) return {MV_UNCLEAR, 28};
      return {MV_BAD, 25};
    }
    return S ? push_verdict{MV_UNCLEAR, 25} : push_verdict{MV_BAD, 12};
  }
  if (p == 0) {
    if (S) return {MV_GOOD, 47};
    if (!A) return {MV_GOOD, 35};
    return (D || R) ? push_verdict{MV_UNCLEAR, 29} : push_verdict{MV_BAD, 28};
  }
  if (p == 1) {
    if (S && D) return {MV_UNCLEAR, 35};
    if (S || D || R) return {MV_UNCLEAR, 29};
    return {MV_BAD, 28};
  }
  return S ? push_verdict{MV_UNCLEAR, 28} : push_verdict{MV_BAD, 25};
}

// Squares a colour attacks with its pieces and king, pawns left out.
inline bitboard piece_attacks(const btbat_maps& bt, uint32_t c) {
  return bt.atkAllS[c] | bt.atkAllG[c] | bt.atkAllW[c] | bt.atkAllH[c] | bt.atkK[c];
}

// Key byte of a worth: held at -31 or above, then offset by 32.
inline uint32_t worth_key(int raw) { return uint32_t((raw < -31 ? -31 : raw) + 32) & 0x7f; }

}  // namespace quiet_detail
