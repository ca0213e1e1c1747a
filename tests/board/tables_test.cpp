/*
 * Checks the board tables in two ways: slider lookups are compared with a square-by-square ray
 * walk, over random boards and over every occupancy of a line, while the other tables are compared
 * with entries worked out by hand. For a slider, the occupancy and its three rotated forms go into
 * one static position, and the lookup on it must equal the walk over the plain board. The next
 * occupancy overwrites that position, so its lookups have to be finished first. The last test
 * breaks one field of a newly set up start position at a time and expects the invariant check to
 * name it.
 */
#include "board/tables.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>

#include "board/derive.h"
#include "tests/support/fixtures.h"

namespace {

// Plain ray walk: every square up to and including the first blocker.
bitboard walk(int s, bitboard occ, const int (*dirs)[2], int n) {
  bitboard a = 0;
  for (int i = 0; i < n; ++i) {
    int r = row_of(s) + dirs[i][0], f = file_of(s) + dirs[i][1];
    // Row and file are bounded separately, so a ray leaving the h-file ends instead of wrapping
    // onto the next row.
    while (r >= 0 && r < 8 && f >= 0 && f < 8) {
      int t = make_square(r, f);
      a |= bitboard{1} << t;
      // The blocker's square was added just before, whatever stands there: attacks include the
      // first occupied square, and excluding own pieces is left to the caller.
      if (occ & (bitboard{1} << t)) break;
      r += dirs[i][0], f += dirs[i][1];
    }
  }
  return a;
}
const int RANK[2][2] = {{0, 1}, {0, -1}};
const int FILE_[2][2] = {{1, 0}, {-1, 0}};
// Steps are {row, file}, and rows count down the board from rank 8: going from a1 towards h8
// lowers the row and raises the file.
const int A1H8[2][2] = {{-1, 1}, {1, -1}};
const int A8H1[2][2] = {{1, 1}, {-1, -1}};

// Only the occupancy boards matter to the lookups; the record is large, so
// one static copy is rewritten in place.
position* occupancy(bitboard occ) {
  static position p;
  p.brd = occ;
  p.brd45r = rotate_to_45r(occ);
  p.brd45l = rotate_to_45l(occ);
  p.brd90l = rotate_to_90l(occ);
  return &p;
}

}  // namespace

TEST(Tables, SliderLookupsMatchRayWalk) {
  std::mt19937_64 rng(20261215);
  for (int s = 0; s < 64; ++s)
    for (int i = 0; i < 200; ++i) {
      // Sparse, medium and dense boards.
      bitboard occ = rng();
      // One extra random mask leaves about a quarter of the squares occupied, two leave an eighth,
      // and the remaining third of the boards stay about half full.
      if (i % 3 == 0) occ &= rng();
      if (i % 3 == 1) occ &= rng() & rng();
      occ |= bitboard{1} << s;
      const position* p = occupancy(occ);
      ASSERT_EQ(rank_attacks_of(p, s), walk(s, occ, RANK, 2)) << s << " " << occ;
      ASSERT_EQ(file_attacks_of(p, s), walk(s, occ, FILE_, 2)) << s << " " << occ;
      ASSERT_EQ(diag45r_attacks_of(p, s), walk(s, occ, A1H8, 2)) << s << " " << occ;
      ASSERT_EQ(diag45l_attacks_of(p, s), walk(s, occ, A8H1, 2)) << s << " " << occ;
    }
}

// Every occupancy of every square's four lines, placed on the board and read
// back through the rotated boards.
TEST(Tables, SliderLookupsCoverEveryLineOccupancy) {
  const bitboard* lines[4] = {rank_mask, file_mask, diag_a1h8_mask, diag_a8h1_mask};
  const int (*dirs[4])[2] = {RANK, FILE_, A1H8, A8H1};
  bitboard (*lookup[4])(const position*, int) = {rank_attacks_of, file_attacks_of, diag45r_attacks_of,
                                                 diag45l_attacks_of};
  for (int s = 0; s < 64; ++s)
    for (int l = 0; l < 4; ++l) {
      int squares[8], n = 0;
      // Clearing the lowest set bit each round lists the line's squares in ascending order; a line
      // has at most 8, which bounds the array and keeps the subsets below to 256.
      for (bitboard m = lines[l][s]; m; m &= m - 1) squares[n++] = std::countr_zero(m);
      for (int x = 0; x < (1 << n); ++x) {
        bitboard occ = bitboard{1} << s;
        for (int k = 0; k < n; ++k)
          if (x >> k & 1) occ |= bitboard{1} << squares[k];
        ASSERT_EQ(lookup[l](occupancy(occ), s), walk(s, occ, dirs[l], 2)) << "square " << s << " line " << l << " occ " << occ;
      }
    }
}

TEST(Tables, SliderEdgeCases) {
  // Bit 0 of the index is the a-file: 0x90 sets bits 4 and 7, the rook's own e1 and a blocker on
  // h1. The left side is open to a1, and h1 itself is included.
  EXPECT_EQ(rank_attacks[sq("e1")][0x90], bb({"d1", "c1", "b1", "a1", "f1", "g1", "h1"}));
  // The a1-h8 direction has a single square at a8 and at h1, so no index may give an attack there.
  for (int x = 0; x < 256; ++x) {
    EXPECT_EQ(diag45r_attacks[sq("a8")][x], 0u);
    EXPECT_EQ(diag45r_attacks[sq("h1")][x], 0u);
  }
}

TEST(Tables, StepAttacks) {
  EXPECT_EQ(knight_attacks[sq("g1")], bb({"e2", "f3", "h3"}));
  EXPECT_EQ(king_attacks[sq("a8")], bb({"b8", "a7", "b7"}));
  EXPECT_EQ(pawn_attacks_w[sq("e4")], bb({"d5", "f5"}));
  EXPECT_EQ(pawn_attacks_b[sq("a5")], bb({"b4"}));
  // Pawn attacks are empty on the last rank, and the by-side table is empty on c1 for White too,
  // although b2 and d2 would be on the board.
  EXPECT_EQ(pawn_attacks_w[sq("c8")], 0u);
  EXPECT_EQ(pawn_attacks_by_side[sq("c1")][WHT], 0u);
  EXPECT_EQ(pawn_attacks_by_side[sq("c1")][BLK], 0u);
  EXPECT_EQ(pawn_attacks_by_side[sq("c2")][WHT], bb({"b3", "d3"}));
}

TEST(Tables, SquareRelations) {
  // Each relation has its own bit: 2 rank, 4 file, 8 the a8-h1 direction, 16 the a1-h8 direction,
  // 32 a knight's move. The value 1 covers both unrelated squares and a square paired with itself.
  struct {
    const char *a, *b;
    uint8_t rel;
  } cases[] = {{"a1", "h8", 16}, {"a8", "h1", 8}, {"e4", "e4", 1}, {"g1", "f3", 32},
               {"a1", "b3", 32}, {"a1", "c2", 32}, {"a1", "h1", 2},  {"e2", "e7", 4}, {"a1", "b4", 1}};
  for (auto& c : cases) EXPECT_EQ(square_relation[sq(c.a)][sq(c.b)], c.rel) << c.a << c.b;
  // Segments include both ends; a knight's-move pair gives just its two squares, and identical
  // squares give nothing.
  EXPECT_EQ(line_segment[sq("a1")][sq("c3")], bb({"a1", "b2", "c3"}));
  EXPECT_EQ(line_segment[sq("g1")][sq("f3")], bb({"g1", "f3"}));
  EXPECT_EQ(line_segment[sq("e4")][sq("e4")], 0u);
  EXPECT_EQ(full_line[sq("c3")][sq("a1")], diag_a1h8_mask[sq("a1")]);
  // Argument order matters here: the squares lie past the second one, seen from the first, up to
  // the edge. From c3 through a1 the board ends at once, so the set is empty.
  EXPECT_EQ(beyond_squares[sq("a1")][sq("c3")], bb({"d4", "e5", "f6", "g7", "h8"}));
  EXPECT_EQ(beyond_squares[sq("c3")][sq("a1")], 0u);
  EXPECT_EQ(beyond_squares[sq("e1")][sq("e3")], bb({"e4", "e5", "e6", "e7", "e8"}));
  EXPECT_EQ(beyond_squares[sq("e8")][sq("e6")], bb({"e5", "e4", "e3", "e2", "e1"}));
  EXPECT_EQ(beyond_squares[sq("h4")][sq("f4")], bb({"e4", "d4", "c4", "b4", "a4"}));
}

TEST(Tables, NoAttackPathOfKnightOnG1) {
  // Besides g1 itself, these are squares two knight moves away, such as c3 through e2. The direct
  // targets e2, f3 and h3 are expected to read 1, so this is not a plain attack map.
  bitboard zero = bb({"c3", "d2", "e5", "f4", "h4", "g1"});
  for (int t = 0; t < 64; ++t) {
    int expect = (zero >> t) & 1 ? 0 : 1;
    EXPECT_EQ(no_attack_path[KNIGHT][sq("g1")][t][WHT], expect) << t;
    EXPECT_EQ(no_attack_path[KNIGHT][sq("g1")][t][BLK], expect) << t;
  }
  // For pawn, rook and queen, 0 marks a target the piece reaches on an empty board, with the
  // pawn's direction depending on the side. The king's entry for the adjacent b2 is 1.
  EXPECT_EQ(no_attack_path[PAWN][sq("e4")][sq("d5")][WHT], 0);
  EXPECT_EQ(no_attack_path[PAWN][sq("e4")][sq("d5")][BLK], 1);
  EXPECT_EQ(no_attack_path[ROOK][sq("a1")][sq("a7")][WHT], 0);
  EXPECT_EQ(no_attack_path[ROOK][sq("a1")][sq("b2")][WHT], 1);
  EXPECT_EQ(no_attack_path[QUEEN][sq("a1")][sq("b2")][BLK], 0);
  EXPECT_EQ(no_attack_path[KING][sq("a1")][sq("b2")][BLK], 1);
}

TEST(Tables, ByteTables) {
  // An empty set gives 8, one past the last file index, so a caller must rule it out before using
  // the result as a file.
  EXPECT_EQ(file_set_first[0], 8);
  EXPECT_EQ(file_set_last[0], 8);
  EXPECT_EQ(file_set_first[0x91], 0);
  EXPECT_EQ(file_set_last[0x91], 7);
  // 0x91 holds files 0, 4 and 7: three empty files lie between the first two and two between the
  // others, and the wider gap counts. A lone file, as in 0x10, has none.
  EXPECT_EQ(file_set_gap[0x91], 3);
  EXPECT_EQ(file_set_pair[0x0c], 5);
  EXPECT_EQ(file_set_pair[0x55], 0);
  EXPECT_EQ(file_set_gap[0x10], 0);
  EXPECT_EQ(popcount16[0xffff], 16);
  EXPECT_EQ(rot90_spread[0x81], (bitboard{1} << 56) | 1);
  EXPECT_EQ(piece_value[-1], 1600);
  EXPECT_EQ(piece_value[KING], 30000);
}

TEST(Tables, LineMasksAndRays) {
  // Rays leave out the square they start from.
  EXPECT_EQ(ray_n[sq("e4")], bb({"e5", "e6", "e7", "e8"}));
  EXPECT_EQ(ray_sw[sq("c3")], bb({"b2", "a1"}));
  EXPECT_EQ(ray_ne[sq("g7")], bb({"h8"}));
  EXPECT_EQ(ray_w[sq("c1")], bb({"b1", "a1"}));
  EXPECT_EQ(adjacent_files[sq("a5")], file_mask[1]);
  EXPECT_EQ(files_left[0], 0u);
  // The far sets skip the neighbouring file: from file 5 only file 7 remains, and from file 1
  // nothing remains on the left.
  EXPECT_EQ(files_right_far[5], file_mask[7]);
  EXPECT_EQ(files_left_far[1], 0u);
  EXPECT_EQ(trapped_rook_mask[2][2], bb({"h7", "h8", "g8"}));
}

TEST(Tables, PawnStructureMasks) {
  // White pawn on e4: files d-f, ranks 5-8 decide whether it is passed.
  EXPECT_EQ(passed_pawn_mask_w[sq("e4")] & rank_mask[sq("a5")], bb({"d5", "e5", "f5"}));
  // Three files times four ranks; on the a-file only two files count, hence four squares for the
  // black pawn on a3.
  EXPECT_EQ(popcount(passed_pawn_mask_w[sq("e4")]), 12);
  EXPECT_EQ(passed_pawn_mask_b[sq("a3")], bb({"a2", "b2", "a1", "b1"}));
  EXPECT_EQ(pawn_duo_mask[sq("h5")], bb({"g5"}));
  EXPECT_EQ(pawn_duo_mask[sq("d1")], 0u);
  EXPECT_EQ(pawn_support_w[sq("c4")], bb({"b4", "d4", "b3", "d3"}));
  // Support normally covers the neighbouring files on the pawn's own rank and the one behind it.
  // From c2 the rank behind is the first, where no pawn can stand, so b1 and d1 drop out.
  EXPECT_EQ(pawn_support_w[sq("c2")], bb({"b2", "d2"}));
  EXPECT_EQ(pawn_support_b[sq("c7")], bb({"b7", "d7"}));
  EXPECT_EQ(backward_mask_w[sq("b6")], (file_mask[0] | file_mask[2]) & (rank_mask[sq("a5")] | rank_mask[sq("a4")] |
                                                                     rank_mask[sq("a3")] | rank_mask[sq("a2")] |
                                                                     rank_mask[sq("a1")]));
  // A white pawn on its start rank counts its double step.
  EXPECT_EQ(pawn_square_w[sq("a2")], pawn_square_w[sq("a3")]);
  EXPECT_EQ(pawn_square_b[sq("h7")], pawn_square_b[sq("h6")]);
  // A pawn on a5 runs 3 squares; a king on d5 catches it, on e5 only with
  // the move.
  EXPECT_TRUE(pawn_square_w[sq("a5")] & bb({"d5"}));
  // a8 is 3 king steps from d5 but 4 from e5; moving first leaves 3, equal to the pawn's run.
  EXPECT_FALSE(pawn_square_w[sq("a5")] & bb({"e5"}));
  EXPECT_TRUE(pawn_square_w_ktm[sq("a5")] & bb({"e5"}));
}

// Used later by every subsystem's tests: the invariant check catches a
// field that has been tampered with.
TEST(Tables, InvariantCheckNamesTheBrokenField) {
  position* pos = setup_fen(START_FEN);
  EXPECT_EQ(check_position_invariants(pos), nullptr);
  pos->brd45l ^= 1;
  EXPECT_STREQ(check_position_invariants(pos), "brd45l");
  // Setting up the position again clears the previous damage, so the name returned can only come
  // from the field changed next.
  pos = setup_fen(START_FEN);
  pos->hk2 ^= 4;
  EXPECT_STREQ(check_position_invariants(pos), "hk2");
  pos = setup_fen(START_FEN);
  pos->w_all_rq += 1;
  EXPECT_STREQ(check_position_invariants(pos), "w_all_rq");
  pos = setup_fen(START_FEN);
  pos->ksq[BLK] = 5;
  EXPECT_STREQ(check_position_invariants(pos), "ksq[BLK]");
}
