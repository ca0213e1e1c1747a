// Lookup tables built once at start-up, and the one-lookup attack helpers
// that read them through the rotated occupancy boards.
#pragma once

#include <array>
#include <cstdint>

#include "board/position.h"

// Shift, mask and own bit of a square's diagonal within brd45r / brd45l.
struct diag_lookup {
  // own is counted after the shift, like the masked occupancy, so it lies inside mask.
  uint8_t shift, mask, own, unused;
};

namespace tables_detail {
template <class F>
constexpr auto per_square(F f) {
  std::array<decltype(f(0)), 64> t{};
  for (int s = 0; s < 64; ++s) t[s] = f(s);
  return t;
}
constexpr diag_lookup diag45r_entry(int s) {
  int r = row_of(s), f = file_of(s), c = r + f;
  // rot45r_index puts a square with row + file = c in byte (c + 1) % 8 at bit f, so a diagonal
  // with c <= 6 fills bits 0..c of byte c + 1. Row 1, file 2 gives c = 3: shift 32, mask 0x0f, own
  // 0x04.
  if (c <= 6) return {uint8_t(8 * (c + 1)), uint8_t((1u << (c + 1)) - 1), uint8_t(1u << f), 0};
  // From c = 7 on the files start at c - 7, so the shift also skips that many bits of the byte. c
  // = 11 shares byte 4 with c = 3: shift 36 reaches its upper four bits.
  return {uint8_t(9 * (c - 7)), uint8_t((1u << (15 - c)) - 1), uint8_t(1u << (f - (c - 7))), 0};
}
constexpr diag_lookup diag45l_entry(int s) {
  int r = row_of(s), f = file_of(s), d = r - f;
  if (d >= 0) return {uint8_t(8 * d), uint8_t((1u << (8 - d)) - 1), uint8_t(1u << f), 0};
  // The diagonal now sits in byte 8 - k from bit k up, hence 8 * (8 - k) + k = 64 - 7 * k. Row 0,
  // file 7 gives k = 7: shift 15, mask 1, own 1.
  int k = -d;
  return {uint8_t(64 - 7 * k), uint8_t((1u << (8 - k)) - 1), uint8_t(1u << (f - k)), 0};
}
}  // namespace tables_detail

// Bit of each square in the three rotated boards, and the byte shifts.
inline constexpr auto rot90_index =
    tables_detail::per_square([](int s) { return uint8_t(8 * (7 - file_of(s)) + row_of(s)); });
inline constexpr auto rot45r_index = tables_detail::per_square(
    [](int s) { return uint8_t(8 * ((row_of(s) + file_of(s) + 1) % 8) + file_of(s)); });
// row - file can be as low as -7; adding 8 first keeps the operand of % positive and the byte
// number in 0..7.
inline constexpr auto rot45l_index = tables_detail::per_square(
    [](int s) { return uint8_t(8 * ((row_of(s) - file_of(s) + 8) % 8) + file_of(s)); });
inline constexpr auto rank_shift = tables_detail::per_square([](int s) { return uint8_t(8 * row_of(s)); });
inline constexpr auto diag45r_lookup = tables_detail::per_square(tables_detail::diag45r_entry);
inline constexpr auto diag45l_lookup = tables_detail::per_square(tables_detail::diag45l_entry);

// Index -1 holds the gain of a promotion (queen minus pawn).
extern int32_t piece_values[7];
// The moved base makes index -1 legal; valid indices are -1 to 5.
inline int32_t* const piece_value = piece_values + 1;

extern bitboard set_mask[64];
extern bitboard clear_mask[64];

extern bitboard rank_attacks[64][256];
extern bitboard file_attacks[64][256];
// The helpers below index these two tables by masked occupancy, so a diagonal of n squares uses
// just the first 2^n of its 256 entries.
extern bitboard diag45r_attacks[64][256];
extern bitboard diag45l_attacks[64][256];
extern bitboard knight_attacks[64];
extern bitboard king_attacks[64];
extern bitboard pawn_attacks_w[64];
extern bitboard pawn_attacks_b[64];
extern bitboard pawn_attacks_w_copy[64];
extern bitboard pawn_attacks_b_copy[64];
extern bitboard pawn_attacks_by_side[64][2];

extern bitboard rank_mask[64];
extern bitboard file_mask[64];
extern bitboard diag_a1h8_mask[64];
extern bitboard diag_a8h1_mask[64];
extern bitboard ray_n[64], ray_s[64], ray_e[64], ray_w[64];
extern bitboard ray_ne[64], ray_nw[64], ray_se[64], ray_sw[64];
extern bitboard adjacent_files[64];
extern bitboard files_left[8], files_right[8];
extern bitboard files_left_far[8], files_right_far[8];

// square_relation values
enum : uint8_t {
  // The values are separate bits, so one mask can test several relations: REL_RANK | REL_FILE is
  // 6. Unrelated squares read as 1, not 0.
  REL_NONE = 1,  // also a == b
  REL_RANK = 2,
  REL_FILE = 4,
  REL_DIAG_A8H1 = 8,
  REL_DIAG_A1H8 = 16,
  REL_KNIGHT = 32,
};
extern uint8_t square_relation[64][64];
extern bitboard line_segment[64][64];
extern bitboard full_line[64][64];
extern bitboard beyond_squares[64][64];
extern uint8_t no_attack_path[7][64][64][2];

extern bitboard passed_pawn_mask_w[64];
extern bitboard passed_pawn_mask_b[64];
extern bitboard pawn_duo_mask[64];
extern bitboard pawn_support_w[64];
extern bitboard pawn_support_b[64];
extern bitboard backward_mask_w[64];
extern bitboard backward_mask_b[64];
extern bitboard pawn_square_w[64], pawn_square_w_ktm[64];
extern bitboard pawn_square_b[64], pawn_square_b_ktm[64];
extern bitboard trapped_rook_mask[4][4];

extern uint8_t popcount16[65536];
extern bitboard rot90_spread[256];
extern uint8_t file_set_first[256];
extern uint8_t file_set_last[256];
extern uint8_t file_set_pair[256];
extern uint8_t file_set_gap[256];

int in_pawn_square(int p, int k, int q, int flag);

// Start-up: init_board_tables, then init_geometry_tables.
void init_board_tables();
void init_geometry_tables();
void init_tables();

// Slider attacks, one lookup per line.
inline bitboard rank_attacks_of(const position* pos, int s) {
  return rank_attacks[s][(pos->brd >> rank_shift[s]) & 0xff];
}
inline bitboard file_attacks_of(const position* pos, int s) {
  // A file is byte 7 - file of brd90l, with the row as bit number. Applying rank_shift to the
  // rotated index finds that byte: file 2 gives shift 40.
  return file_attacks[s][(pos->brd90l >> rank_shift[rot90_index[s]]) & 0xff];
}
inline bitboard diag45r_attacks_of(const position* pos, int s) {
  const diag_lookup& d = diag45r_lookup[s];
  // Two diagonals can share a byte, so the mask must drop the other one's bits or they would
  // select a wrong entry.
  return diag45r_attacks[s][(pos->brd45r >> d.shift) & d.mask];
}
inline bitboard diag45l_attacks_of(const position* pos, int s) {
  const diag_lookup& d = diag45l_lookup[s];
  return diag45l_attacks[s][(pos->brd45l >> d.shift) & d.mask];
}
inline bitboard bishop_attacks_of(const position* pos, int s) {
  return diag45r_attacks_of(pos, s) | diag45l_attacks_of(pos, s);
}
inline bitboard rook_attacks_of(const position* pos, int s) {
  return rank_attacks_of(pos, s) | file_attacks_of(pos, s);
}
inline bitboard queen_attacks_of(const position* pos, int s) {
  return bishop_attacks_of(pos, s) | rook_attacks_of(pos, s);
}
