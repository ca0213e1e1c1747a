// The castling rights a position holds, as FEN writes them: the king has
// not left its square, and the rook stands unmoved on its corner.
#pragma once

#include <cstdint>

#include "board/position.h"

enum : uint32_t { RIGHT_WK = 1, RIGHT_WQ = 2, RIGHT_BK = 4, RIGHT_BQ = 8 };

inline uint32_t castling_rights(const position* pos) {
  const uint32_t f = pos->pflg;
  // The castled bits are the evaluation's view (a set-up may guess them);
  // castling itself sets the king's bit as well.
  const bool wk = !(f & F_Ke1), bk = !(f & F_Ke8);
  const auto on = [](bitboard b, int sq) { return (b >> sq) & 1; };
  uint32_t r = 0;
  if (wk && !(f & F_Wh1) && on(pos->brdW[WHT], SQ_H1)) r |= RIGHT_WK;
  if (wk && !(f & F_Wa1) && on(pos->brdW[WHT], SQ_A1)) r |= RIGHT_WQ;
  if (bk && !(f & F_Wh8) && on(pos->brdW[BLK], SQ_H8)) r |= RIGHT_BK;
  if (bk && !(f & F_Wa8) && on(pos->brdW[BLK], SQ_A8)) r |= RIGHT_BQ;
  return r;
}
