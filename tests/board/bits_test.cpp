/*
 * Checks the operations on 64-bit boards, where a8 is bit 0 and h1 is bit 63, and the tables
 * behind the three rotated boards. The index tables are pinned against values written by hand, the
 * rotation functions against those tables, and the diagonal look-ups against a few corner and edge
 * squares.
 */
#include "board/bits.h"

#include <gtest/gtest.h>

#include "board/tables.h"
#include "tests/support/fixtures.h"

TEST(Bits, PopcountEdges) {
  EXPECT_EQ(popcount(0), 0);
  EXPECT_EQ(popcount(~bitboard{0}), 64);
  EXPECT_EQ(popcount(0x8000000000000001ull), 2);
}

TEST(Bits, PopFromEitherEnd) {
  bitboard b = bb({"a8", "h1"});
  EXPECT_EQ(pop_msb(&b), 63);
  EXPECT_EQ(b, bb({"a8"}));
  b = bb({"a8", "h1"});
  EXPECT_EQ(pop_lsb(&b), 0);
  EXPECT_EQ(b, bb({"h1"}));
}

TEST(Bits, RotationIndicesOfTheBackRanks) {
  // The bit of each square of ranks 8 and 1 in the three rotated boards,
  // written out by hand rather than by the formulas under test.
  const uint8_t r90[2][8] = {{56, 48, 40, 32, 24, 16, 8, 0}, {63, 55, 47, 39, 31, 23, 15, 7}};
  // The right rotation keeps the file and moves a square to row (row + file + 1) mod 8, so h8
  // wraps round to row 0: 0 * 8 + 7 = 7.
  const uint8_t r45r[2][8] = {{8, 17, 26, 35, 44, 53, 62, 7}, {0, 9, 18, 27, 36, 45, 54, 63}};
  // The left rotation uses (row - file) mod 8 instead: b8 gives row 7, and 7 * 8 + 1 = 57.
  const uint8_t r45l[2][8] = {{0, 57, 50, 43, 36, 29, 22, 15}, {56, 49, 42, 35, 28, 21, 14, 7}};
  for (int f = 0; f < 8; ++f)
    for (int i = 0; i < 2; ++i) {
      int s = make_square(i * 7, f);
      EXPECT_EQ(rot90_index[s], r90[i][f]);
      EXPECT_EQ(rot45r_index[s], r45r[i][f]);
      EXPECT_EQ(rot45l_index[s], r45l[i][f]);
    }
  EXPECT_EQ(rot45r_index[sq("e5")], 4);  // row 3, file e
  EXPECT_EQ(rot45l_index[sq("d4")], 11);  // row 4, file d
}

TEST(Bits, RotationsOfSingleSquares) {
  EXPECT_EQ(rotate_to_90l(bb({"a8"})), bitboard{1} << 56);
  EXPECT_EQ(rotate_to_45r(bb({"a8"})), bitboard{1} << 8);
  EXPECT_EQ(rotate_to_45l(bb({"a8"})), bitboard{1} << 0);
  EXPECT_EQ(rotate_to_90l(bb({"h1"})), bitboard{1} << 7);
  EXPECT_EQ(rotate_to_45r(bb({"h1"})), bitboard{1} << 63);
  EXPECT_EQ(rotate_to_45l(bb({"h1"})), bitboard{1} << 7);
}

TEST(Bits, RotationsSetExactlyTheIndexedBits) {
  // The start position, and every single square.
  bitboard start = 0xffff00000000ffffull;
  bitboard e90 = 0, e45r = 0, e45l = 0;
  for (int s = 0; s < 64; ++s) {
    bitboard one = bitboard{1} << s;
    // The last s is streamed into the failure message to name the square; it does not shift
    // anything.
    EXPECT_EQ(rotate_to_90l(one), bitboard{1} << rot90_index[s]) << s;
    EXPECT_EQ(rotate_to_45r(one), bitboard{1} << rot45r_index[s]) << s;
    EXPECT_EQ(rotate_to_45l(one), bitboard{1} << rot45l_index[s]) << s;
    if (start & one) {
      e90 |= bitboard{1} << rot90_index[s];
      e45r |= bitboard{1} << rot45r_index[s];
      e45l |= bitboard{1} << rot45l_index[s];
    }
  }
  // Rotating a full board must equal the OR of its rotated squares, so no bit may be lost or
  // disturbed by its neighbours.
  EXPECT_EQ(rotate_to_90l(start), e90);
  EXPECT_EQ(rotate_to_45r(start), e45r);
  EXPECT_EQ(rotate_to_45l(start), e45l);
}

TEST(Bits, DiagonalLookupExamples) {
  struct {
    int s;
    diag_lookup r, l;
  } cases[] = {
      {0, {8, 1, 1, 0}, {0, 255, 1, 0}},
      {15, {9, 127, 64, 0}, {22, 3, 2, 0}},
      {56, {0, 255, 1, 0}, {56, 1, 1, 0}},
  };
  // The own bit counts from the shift: h7 (15) has right index 15 and shift 9, so own is 1 << 6 =
  // 64 within the seven-square mask 127.
  for (auto& c : cases) {
    EXPECT_EQ(diag45r_lookup[c.s].shift, c.r.shift);
    EXPECT_EQ(diag45r_lookup[c.s].mask, c.r.mask);
    EXPECT_EQ(diag45r_lookup[c.s].own, c.r.own);
    EXPECT_EQ(diag45l_lookup[c.s].shift, c.l.shift);
    EXPECT_EQ(diag45l_lookup[c.s].mask, c.l.mask);
    EXPECT_EQ(diag45l_lookup[c.s].own, c.l.own);
  }
}
