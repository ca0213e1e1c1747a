// Mirror-form helpers: the evaluation states its rules for White and runs
// them for Black with the board mirrored rank for rank. A term written as a
// template on the colour C uses these to name squares, directions and masks
// as White sees them.
#pragma once

#include <cstdint>

#include "board/bits.h"
#include "board/tables.h"

namespace side {

template <uint32_t C>
constexpr uint32_t opp = C ^ 1u;

// White's square name as seen from side C (rank mirrored for Black).
// Square by name, "e4" -> 36.
constexpr int sqn(const char (&n)[3]) { return (n[0] - 'a') + 8 * ('8' - n[1]); }

template <uint32_t C>
constexpr int rel(int white_sq) {
  return C == WHT ? white_sq : white_sq ^ 56;
}
template <uint32_t C>
constexpr bitboard rel_bit(int white_sq) {
  return bitboard{1} << rel<C>(white_sq);
}
// Rank mirror of a whole board: byte r is row r.
constexpr bitboard flip(bitboard b) { return __builtin_bswap64(b); }
template <uint32_t C>
constexpr bitboard rel_board(bitboard white_form) {
  return C == WHT ? white_form : flip(white_form);
}

// One step towards the side's promotion rank.
template <uint32_t C>
constexpr int fwd = C == WHT ? -8 : 8;

// Row counted White's way: 0 is the row the side promotes on.
template <uint32_t C>
constexpr int rrow(int sq) {
  return C == WHT ? row_of(sq) : 7 - row_of(sq);
}
// Ranks advanced from the start rank: 1 on the side's second rank, 6 on its seventh.
template <uint32_t C>
constexpr int advanced(int sq) {
  return 7 - rrow<C>(sq);
}
// Mask of the side's rank n (1..8).
template <uint32_t C>
constexpr bitboard rank_bb(int n) {
  return rel_board<C>(bitboard{0xff} << (8 * (8 - n)));
}

template <uint32_t C>
inline bitboard ahead(int sq) {
  return C == WHT ? ray_n[sq] : ray_s[sq];
}
template <uint32_t C>
inline bitboard behind(int sq) {
  return C == WHT ? ray_s[sq] : ray_n[sq];
}
template <uint32_t C>
inline bitboard passed_mask(int sq) {
  return C == WHT ? passed_pawn_mask_w[sq] : passed_pawn_mask_b[sq];
}
// Squares a pawn of side C on sq attacks; also the squares from which the
// enemy's pawns attack sq.
template <uint32_t C>
inline bitboard pawn_atk(int sq) {
  return C == WHT ? pawn_attacks_w_copy[sq] : pawn_attacks_b_copy[sq];
}
// Squares from which the side's own pawns defend sq.
template <uint32_t C>
inline bitboard pawn_def(int sq) {
  return pawn_atk<opp<C>>(sq);
}
// Every square on the same row as sq or behind it.
template <uint32_t C>
constexpr bitboard same_or_behind(int sq) {
  const int r = row_of(sq);
  if constexpr (C == WHT) return ~bitboard{0} << (8 * r);
  return r == 7 ? ~bitboard{0} : (bitboard{1} << (8 * (r + 1))) - 1;
}
// The side's most advanced man of a non-empty board.
template <uint32_t C>
inline int front(bitboard b) {
  return C == WHT ? lsb(b) : msb(b);
}
// Board shifted one rank forward.
template <uint32_t C>
constexpr bitboard push(bitboard b) {
  return C == WHT ? b >> 8 : b << 8;
}
// Squares attacked by the side's pawns on b.
template <uint32_t C>
constexpr bitboard pawn_attacks_of(bitboard b) {
  constexpr bitboard not_a = 0xFEFEFEFEFEFEFEFEull, not_h = 0x7F7F7F7F7F7F7F7Full;
  if constexpr (C == WHT) return ((b & not_a) >> 9) | ((b & not_h) >> 7);
  return ((b & not_h) << 9) | ((b & not_a) << 7);
}

// Visits the squares of a board in the side's order: White from the highest
// square down, Black in the mirror of that order, so both colours meet
// their men in the same sequence.
template <uint32_t C>
struct squares {
  bitboard b;
  explicit squares(bitboard x) : b(C == WHT ? x : flip(x)) {}
  explicit operator bool() const { return b != 0; }
  int next() {
    const int s = pop_msb(&b);
    return C == WHT ? s : s ^ 56;
  }
};

constexpr bitboard FILE_A = 0x0101010101010101ull;
constexpr bitboard file_bb(int f) { return FILE_A << f; }
constexpr bitboard QUEEN_WING = 0x0F0F0F0F0F0F0F0Full;  // files a-d
constexpr bitboard KING_WING = ~QUEEN_WING;             // files e-h
// The dark squares: a1, c1, ..., b2, ... (odd row + file).
constexpr bitboard DARK_SQUARES = 0x55AA55AA55AA55AAull;

inline int distance(int a, int b) {
  const int dr = row_of(a) > row_of(b) ? row_of(a) - row_of(b) : row_of(b) - row_of(a);
  const int df = file_of(a) > file_of(b) ? file_of(a) - file_of(b) : file_of(b) - file_of(a);
  return dr > df ? dr : df;
}
inline int file_distance(int a, int b) {
  return file_of(a) > file_of(b) ? file_of(a) - file_of(b) : file_of(b) - file_of(a);
}

}  // namespace side
