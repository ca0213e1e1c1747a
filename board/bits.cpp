#include "board/bits.h"

#include "board/tables.h"

bitboard rotate_to_90l(bitboard b) {
  bitboard r = 0;
  for (int k = 0; k < 8; ++k) r |= rot90_spread[(b >> (8 * k)) & 0xff] << k;
  return r;
}

// Each file f < 7 moves down the board by f + 1 rows, cyclically; file h
// stays. A diagonal of equal row + file then lies in one byte.
bitboard rotate_to_45r(bitboard b) {
  const bitboard file_a = 0x0101010101010101;
  bitboard r = b & (file_a << 7);
  for (int f = 0; f < 7; ++f) {
    bitboard file = b & (file_a << f);
    int down = f + 1;
    bitboard low_rows = ~bitboard{0} >> (8 * down);  // rows 0 .. 6 - f
    r |= (file & low_rows) << (8 * down);
    r |= (file & ~low_rows) >> (8 * (8 - down));
  }
  return r;
}

// Each file f > 0 moves up the board by f rows, cyclically; file a stays.
bitboard rotate_to_45l(bitboard b) {
  const bitboard file_a = 0x0101010101010101;
  bitboard r = b & file_a;
  for (int f = 1; f < 8; ++f) {
    bitboard file = b & (file_a << f);
    bitboard high_rows = ~bitboard{0} << (8 * f);  // rows f .. 7
    r |= (file & high_rows) >> (8 * f);
    r |= (file & ~high_rows) << (8 * (8 - f));
  }
  return r;
}
