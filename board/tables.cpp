// Start-up lookup tables. Every table is filled from a simple rule once, in
// the order below (later tables are built from earlier ones), and never
// changes afterwards.
#include "board/tables.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "board/bits.h"
#include "board/keys.h"
#include "board/move.h"
#include "eval/phase.h"
#include "movegen/quiet_targets.h"

namespace {

// The shift is done on a 64-bit one, so s must lie in 0..63; callers test on_board, or the row and
// file, before they compute a square.
bitboard bit(int s) { return bitboard{1} << s; }
// Row and file are tested apart because a square number alone hides a step over the edge: one file
// left of square 48 is 47, a valid number at the other end of the row above.
bool on_board(int r, int f) { return r >= 0 && r < 8 && f >= 0 && f < 8; }

// Squares of one line in the order of its bits, so that the line bit k of an
// occupancy index stands for line[k].
struct line {
  int n = 0;
  // Entries from n on stay 0 and mean nothing: 0 is also a real square, so loops must stop at n.
  int sq[8] = {};
};

line rank_line(int s) {
  line l;
  for (int f = 0; f < 8; ++f) l.sq[l.n++] = make_square(row_of(s), f);
  return l;
}
// Line bit k is row k here, and row 0 is the eighth rank, so bit 0 stands for the top of the file.
line file_line(int s) {
  line l;
  for (int r = 0; r < 8; ++r) l.sq[l.n++] = make_square(r, file_of(s));
  return l;
}
// a1-h8 direction: equal r + f, by increasing file
line diag45r_line(int s) {
  line l;
  int c = row_of(s) + file_of(s);
  for (int f = 0; f < 8; ++f)
    if (on_board(c - f, f)) l.sq[l.n++] = make_square(c - f, f);
  return l;
}
// a8-h1 direction: equal r - f, by increasing file
line diag45l_line(int s) {
  line l;
  int d = row_of(s) - file_of(s);
  for (int f = 0; f < 8; ++f)
    if (on_board(d + f, f)) l.sq[l.n++] = make_square(d + f, f);
  return l;
}

// Walk from the square's own line bit both ways, up to and including the
// first occupied bit, and map the line bits back to squares.
void fill_slider_line(bitboard (*table)[256], int s, const line& l) {
  int own = 0;
  while (l.sq[own] != s) ++own;
  // Only the 2^n occupancies of this line are filled; on a short diagonal the entries above them
  // keep their initial 0, so an index must carry no bits beyond the line.
  for (int x = 0; x < (1 << l.n); ++x) {
    // The first occupied square on each side is included whatever stands there, so a user has to
    // mask out its own pieces. The slider's own bit in x has no effect. With own = 3 and x holding
    // bits 1 and 6, the walk gives line squares 2, 1 and 4, 5, 6.
    bitboard a = 0;
    for (int k = own - 1; k >= 0; --k) {
      a |= bit(l.sq[k]);
      if (x & (1 << k)) break;
    }
    for (int k = own + 1; k < l.n; ++k) {
      a |= bit(l.sq[k]);
      if (x & (1 << k)) break;
    }
    table[s][x] = a;
  }
}

// Steps are {row, file} offsets. One that leaves the board is dropped, so a knight on square 0
// keeps just 10 and 17.
bitboard step_set(int s, const int (*steps)[2], int n) {
  bitboard b = 0;
  for (int i = 0; i < n; ++i) {
    int r = row_of(s) + steps[i][0], f = file_of(s) + steps[i][1];
    if (on_board(r, f)) b |= bit(make_square(r, f));
  }
  return b;
}

// All squares of the files strictly left (or right) of file f.
bitboard file_side(int f, bool right) {
  bitboard k = 0;
  // file_mask is indexed by square, but squares 0 to 7 are the top row, so a file number picks its
  // own file there. This needs init_file_masks to have run.
  for (int g = 0; g < 8; ++g)
    if (right ? g > f : g < f) k |= file_mask[g];
  return k;
}

// All squares of the rows strictly above (or below) row r. The rays are not
// built yet when the beyond-squares table needs this.
bitboard row_side(int r, bool below) {
  bitboard k = 0;
  for (int g = 0; g < 8; ++g)
    if (below ? g > r : g < r) k |= bitboard{0xff} << (8 * g);
  return k;
}

// The start square is left out and pieces play no part: the ray runs to the edge, and is empty
// when the first step is already off the board.
bitboard ray(int s, int dr, int df) {
  bitboard b = 0;
  for (int r = row_of(s) + dr, f = file_of(s) + df; on_board(r, f); r += dr, f += df)
    b |= bit(make_square(r, f));
  return b;
}

void init_piece_values() {
  const int32_t v[7] = {1600, 200, 600, 600, 900, 1800, 30000};
  std::memcpy(piece_values, v, sizeof v);
}

void init_square_masks() {
  for (int s = 0; s < 64; ++s) {
    set_mask[s] = bit(s);
    clear_mask[s] = ~bit(s);
  }
}

void init_rank_attacks() {
  for (int s = 0; s < 64; ++s) fill_slider_line(rank_attacks, s, rank_line(s));
}
void init_file_attacks() {
  for (int s = 0; s < 64; ++s) fill_slider_line(file_attacks, s, file_line(s));
}
void init_diag45r_attacks() {
  for (int s = 0; s < 64; ++s) fill_slider_line(diag45r_attacks, s, diag45r_line(s));
}
void init_diag45l_attacks() {
  for (int s = 0; s < 64; ++s) fill_slider_line(diag45l_attacks, s, diag45l_line(s));
}

void init_king_attacks() {
  static const int steps[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
  for (int s = 0; s < 64; ++s) king_attacks[s] = step_set(s, steps, 8);
}
// The order of the steps is free, since they are only joined into a set.
void init_knight_attacks() {
  static const int steps[8][2] = {{-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}, {1, 2}, {2, 1}, {1, -2}, {2, -1}};
  for (int s = 0; s < 64; ++s) knight_attacks[s] = step_set(s, steps, 8);
}
// White moves towards lower rows. From square 36 White attacks 27 and 29, Black 43 and 45. The
// file tests stop a wrap: 48 - 9 = 39 would land on the far side of the board. Entries are also
// filled for rows where a side's own pawn cannot stand; pawn_attacks_by_side empties those on its
// first row.
void init_pawn_attacks() {
  for (int s = 0; s < 64; ++s) {
    int r = row_of(s), f = file_of(s);
    bitboard w = 0, b = 0;
    if (r > 0) {
      if (f > 0) w |= bit(s - 9);
      if (f < 7) w |= bit(s - 7);
    }
    if (r < 7) {
      if (f > 0) b |= bit(s + 7);
      if (f < 7) b |= bit(s + 9);
    }
    pawn_attacks_w[s] = w;
    pawn_attacks_b[s] = b;
  }
}

void init_diag_a1h8_masks() {
  for (int s = 0; s < 64; ++s) {
    bitboard m = 0;
    for (int t = 0; t < 64; ++t)
      if (row_of(t) + file_of(t) == row_of(s) + file_of(s)) m |= bit(t);
    diag_a1h8_mask[s] = m;
  }
}
void init_diag_a8h1_masks() {
  for (int s = 0; s < 64; ++s) {
    bitboard m = 0;
    for (int t = 0; t < 64; ++t)
      if (row_of(t) - file_of(t) == row_of(s) - file_of(s)) m |= bit(t);
    diag_a8h1_mask[s] = m;
  }
}
// Indexed by any square of the file, not by file number alone.
void init_file_masks() {
  for (int s = 0; s < 64; ++s) file_mask[s] = bitboard{0x0101010101010101} << file_of(s);
}
void init_rank_masks() {
  for (int s = 0; s < 64; ++s) rank_mask[s] = bitboard{0xff} << (8 * row_of(s));
}

void init_bit_tables16() {
  for (int i = 0; i < 65536; ++i) popcount16[i] = uint8_t(std::popcount(unsigned(i)));
}

// Turns a set of eight bits into squares of file 0, with bit 0 at the bottom: x = 3 gives squares
// 56 and 48.
void init_rot90_spread() {
  for (int x = 0; x < 256; ++x) {
    bitboard b = 0;
    for (int f = 0; f < 8; ++f)
      if (x & (1 << f)) b |= bit(8 * (7 - f));
    rot90_spread[x] = b;
  }
}

void init_pawn_attack_copies() {
  for (int s = 0; s < 64; ++s) {
    pawn_attacks_w_copy[s] = pawn_attacks_w[s];
    pawn_attacks_b_copy[s] = pawn_attacks_b[s];
    // Row 7 is White's first rank and row 0 is Black's, where neither has pawns; the plain tables
    // keep their entries there.
    pawn_attacks_by_side[s][WHT] = row_of(s) == 7 ? 0 : pawn_attacks_w[s];
    pawn_attacks_by_side[s][BLK] = row_of(s) == 0 ? 0 : pawn_attacks_b[s];
  }
}

// Squares of the common line of a and b between their files (rows for a
// file), both ends included.
bitboard between_inclusive(int a, int b, bitboard line_mask, bool by_rows) {
  int lo, hi;
  if (by_rows) {
    lo = std::min(row_of(a), row_of(b));
    hi = std::max(row_of(a), row_of(b));
  } else {
    lo = std::min(file_of(a), file_of(b));
    hi = std::max(file_of(a), file_of(b));
  }
  bitboard m = 0;
  for (int t = 0; t < 64; ++t) {
    int v = by_rows ? row_of(t) : file_of(t);
    if ((line_mask & bit(t)) && v >= lo && v <= hi) m |= bit(t);
  }
  return m;
}

// Reads the rank, file and diagonal masks and knight_attacks, so all of them must be filled first.
// The results are the same for (a, b) and (b, a).
void init_square_relations() {
  for (int a = 0; a < 64; ++a)
    for (int b = 0; b < 64; ++b) {
      uint8_t rel;
      bitboard full = 0, seg = 0;
      // Tested first, because a square also shares its row, file and diagonals with itself; such a
      // pair gets no line and empty sets.
      if (a == b) {
        rel = REL_NONE;
      } else if (row_of(a) == row_of(b)) {
        rel = REL_RANK;
        full = rank_mask[a];
        seg = between_inclusive(a, b, full, false);
      } else if (file_of(a) == file_of(b)) {
        rel = REL_FILE;
        full = file_mask[a];
        seg = between_inclusive(a, b, full, true);
      } else if (row_of(a) - file_of(a) == row_of(b) - file_of(b)) {
        rel = REL_DIAG_A8H1;
        full = diag_a8h1_mask[a];
        seg = between_inclusive(a, b, full, false);
      } else if (row_of(a) + file_of(a) == row_of(b) + file_of(b)) {
        rel = REL_DIAG_A1H8;
        full = diag_a1h8_mask[a];
        seg = between_inclusive(a, b, full, false);
      } else if (knight_attacks[a] & bit(b)) {
        rel = REL_KNIGHT;
        // No line joins a knight's jump, so both sets are just its two ends.
        full = seg = bit(a) | bit(b);
      } else {
        rel = REL_NONE;
      }
      square_relation[a][b] = rel;
      line_segment[a][b] = seg;
      full_line[a][b] = full;
    }
}

// The squares of the common line past b as seen from a, so the order of the pair matters. For a =
// 9 and b = 18 the line without the segment is 0, 27, 36, 45, 54, 63; keeping files right of file
// 2 drops 0, which lies behind a.
void init_beyond_squares() {
  for (int a = 0; a < 64; ++a)
    for (int b = 0; b < 64; ++b) {
      uint8_t rel = square_relation[a][b];
      bitboard out = 0;
      if (rel == REL_RANK || rel == REL_FILE || rel == REL_DIAG_A8H1 || rel == REL_DIAG_A1H8) {
        bitboard rest = full_line[a][b] & ~line_segment[a][b];
        bitboard keep;
        // Files tell the two ends of a line apart except on a file, where rows have to do it.
        if (file_of(b) != file_of(a))
          keep = file_side(file_of(b), file_of(b) > file_of(a));
        else
          keep = row_side(row_of(b), row_of(b) > row_of(a));
        out = rest & keep;
      }
      beyond_squares[a][b] = out;
    }
}

// An entry of 0 means the geometry allows the attack, 1 rules it out. Pieces in between are not
// considered, so a 0 for a slider still needs a check of the occupancy. Only the pawn entries
// depend on the side c.
void init_no_attack_path() {
  for (int s = 0; s < 64; ++s)
    for (int t = 0; t < 64; ++t)
      for (int c = 0; c < 2; ++c) {
        uint8_t rel = square_relation[s][t];
        bool diag = rel == REL_DIAG_A8H1 || rel == REL_DIAG_A1H8;
        bool straight = rel == REL_RANK || rel == REL_FILE;
        no_attack_path[PAWN][s][t][c] = (pawn_attacks_by_side[s][c] & bit(t)) ? 0 : 1;
        // This is 0 when s and t have a knight target in common and no line or single jump relates
        // them, or when s == t. Squares 0 and 20 share 10 and give 0; squares 0 and 10 are one
        // jump apart, have REL_KNIGHT and give 1.
        no_attack_path[KNIGHT][s][t][c] =
            (s == t || rel == REL_NONE) && (knight_attacks[s] & knight_attacks[t]) ? 0 : 1;
        no_attack_path[BISHOP][s][t][c] = diag ? 0 : 1;
        no_attack_path[ROOK][s][t][c] = straight ? 0 : 1;
        no_attack_path[QUEEN][s][t][c] = diag || straight ? 0 : 1;
        no_attack_path[KING][s][t][c] = 1;
        no_attack_path[6][s][t][c] = 1;
      }
}

// geometry

void init_adjacent_files() {
  for (int s = 0; s < 64; ++s) {
    int f = file_of(s);
    bitboard m = 0;
    if (f > 0) m |= file_mask[f - 1];
    if (f < 7) m |= file_mask[f + 1];
    adjacent_files[s] = m;
  }
}
// All four directions raise the square number, so the blocker nearest to s is the lowest set bit
// of ray and occupancy.
void init_rays_ascending() {
  for (int s = 0; s < 64; ++s) {
    ray_s[s] = ray(s, 1, 0);
    ray_se[s] = ray(s, 1, 1);
    ray_sw[s] = ray(s, 1, -1);
    ray_e[s] = ray(s, 0, 1);
  }
}
// Here square numbers fall along the ray, so the nearest blocker is the highest set bit.
void init_rays_descending() {
  for (int s = 0; s < 64; ++s) {
    ray_n[s] = ray(s, -1, 0);
    ray_nw[s] = ray(s, -1, -1);
    ray_ne[s] = ray(s, -1, 1);
    ray_w[s] = ray(s, 0, -1);
  }
}
// The squares ahead of the pawn on its own and the neighbouring files, built from the finished
// vertical rays. Squares beside the pawn are not included, as a ray leaves out its start: for
// White on 36 the rows 3 to 0 of files 3 to 5.
void init_passed_pawn_masks() {
  for (int s = 0; s < 64; ++s) {
    int f = file_of(s);
    bitboard w = ray_n[s], b = ray_s[s];
    // The comma joins both updates into one statement, so the edge test covers White and Black
    // alike.
    if (f > 0) w |= ray_n[s - 1], b |= ray_s[s - 1];
    if (f < 7) w |= ray_n[s + 1], b |= ray_s[s + 1];
    passed_pawn_mask_w[s] = w;
    passed_pawn_mask_b[s] = b;
  }
}
void init_pawn_neighbour_masks() {
  for (int s = 0; s < 64; ++s) {
    int r = row_of(s), f = file_of(s);
    bitboard nb = 0;
    if (f > 0) nb |= bit(s - 1);
    if (f < 7) nb |= bit(s + 1);
    pawn_duo_mask[s] = (r >= 1 && r <= 6) ? nb : 0;
    bitboard w = 0;
    // Support comes from beside the pawn or diagonally behind it: for White on 36 that is 35, 37,
    // 43 and 45. On row 6 the squares behind would lie on the first rank, where no pawn stands, so
    // only the neighbours count.
    if (r >= 1 && r <= 5) {
      w = nb;
      if (f > 0) w |= bit(s + 7);
      if (f < 7) w |= bit(s + 9);
    } else if (r == 6) {
      w = nb;
    }
    pawn_support_w[s] = w;
    bitboard b = 0;
    if (r >= 2 && r <= 6) {
      b = nb;
      if (f > 0) b |= bit(s - 9);
      if (f < 7) b |= bit(s - 7);
    } else if (r == 1) {
      b = nb;
    }
    pawn_support_b[s] = b;
  }
}
// The neighbouring files strictly behind the pawn, which is the opposite ray direction to the
// passed-pawn masks. For White on 36 these are 43, 51, 59 and 45, 53, 61.
void init_backward_pawn_masks() {
  for (int s = 0; s < 64; ++s) {
    int r = row_of(s), f = file_of(s);
    bitboard w = 0, b = 0;
    if (r >= 1 && r <= 6) {
      if (f > 0) w |= ray_s[s - 1], b |= ray_n[s - 1];
      if (f < 7) w |= ray_s[s + 1], b |= ray_n[s + 1];
    }
    backward_mask_w[s] = w;
    backward_mask_b[s] = b;
  }
}
void init_trapped_rook_masks() {
  const int sq[4][3] = {
      {55, SQ_H1, SQ_G1},  // White, h side: h2 h1 g1
      {48, SQ_A1, SQ_B1},  // White, a side: a2 a1 b1
      {15, SQ_H8, SQ_G8},  // Black, h side: h7 h8 g8
      {8, SQ_A8, SQ_B8},   // Black, a side: a7 a8 b8
  };
  // The sets are nested: entry j holds the first j + 1 squares of the row above, and entry 3 is
  // empty.
  for (int i = 0; i < 4; ++i) {
    trapped_rook_mask[i][0] = bit(sq[i][0]);
    trapped_rook_mask[i][1] = bit(sq[i][0]) | bit(sq[i][1]);
    trapped_rook_mask[i][2] = bit(sq[i][0]) | bit(sq[i][1]) | bit(sq[i][2]);
    trapped_rook_mask[i][3] = 0;
  }
}
void init_file_side_masks() {
  for (int f = 0; f < 8; ++f) {
    bitboard l = 0, r = 0, lf = 0, rf = 0;
    for (int g = 0; g < 8; ++g) {
      if (g < f) l |= file_mask[g];
      if (g > f) r |= file_mask[g];
      // The far sets also skip the file next to f: for f = 4 they are files 0 to 2 and 6 to 7.
      // Near an edge they come out empty.
      if (g <= f - 2) lf |= file_mask[g];
      if (g >= f + 2) rf |= file_mask[g];
    }
    files_left[f] = l;
    files_right[f] = r;
    files_left_far[f] = lf;
    files_right_far[f] = rf;
  }
}
void init_file_set_tables() {
  for (int x = 0; x < 256; ++x) {
    // Bit b of x stands for file 7 - b, the reverse of the occupancy indexes above. x = 0x50 holds
    // files 1 and 3, so first is 1 and last is 3. The empty set reads 8, one past the last file.
    file_set_first[x] = x ? uint8_t(7 - (31 - std::countl_zero(unsigned(x)))) : 8;
    file_set_last[x] = x ? uint8_t(7 - std::countr_zero(unsigned(x))) : 8;
    // The scan starts at the lowest bit, so it finds the rightmost two adjacent files and stores
    // the right one: x = 0x0c gives 5 for files 4 and 5. A found pair is at least 1, which leaves
    // 0 free for none.
    uint8_t pair = 0;
    for (int b = 0; b < 7; ++b)
      if ((x >> b & 3) == 3) {
        pair = uint8_t(7 - b);
        break;
      }
    file_set_pair[x] = pair;
    // The longest run of empty files between two occupied ones. A run counts only once a set bit
    // closes it, and none starts before the first set bit, so the margins are ignored: x = 0x89
    // has runs of 2 and 3 and gives 3.
    int gap = 0, run = 0;
    bool seen = false;
    for (int b = 0; b < 8; ++b) {
      if (x & (1 << b)) {
        if (seen && run > gap) gap = run;
        seen = true;
        run = 0;
      } else if (seen) {
        ++run;
      }
    }
    file_set_gap[x] = uint8_t(gap);
  }
}
void init_pawn_square_masks() {
  for (int s = 0; s < 64; ++s) {
    int r = row_of(s), f = file_of(s);
    bitboard w = 0, wk = 0, b = 0, bk = 0;
    if (r >= 1 && r <= 6) {
      // A pawn on its start row counts as one row nearer: its double step.
      int pw = r == 6 ? s - 8 : s;
      int pb = r == 1 ? s + 8 : s;
      // The squares where the pawn would promote, straight ahead on its file.
      int qw = make_square(0, f), qb = make_square(7, f);
      for (int k = 0; k < 64; ++k) {
        if (in_pawn_square(pw, k, qw, 1)) w |= bit(k);
        // Flag 0 allows the king one more step, so each _ktm set contains the plain one.
        if (in_pawn_square(pw, k, qw, 0)) wk |= bit(k);
        if (in_pawn_square(pb, k, qb, 1)) b |= bit(k);
        if (in_pawn_square(pb, k, qb, 0)) bk |= bit(k);
      }
    }
    pawn_square_w[s] = w;
    pawn_square_w_ktm[s] = wk;
    pawn_square_b[s] = b;
    pawn_square_b_ktm[s] = bk;
  }
}

}  // namespace


// Static storage starts at zero, so a lookup before init_tables reads empty sets rather than
// failing visibly.
int32_t piece_values[7];
bitboard set_mask[64];
bitboard clear_mask[64];
bitboard rank_attacks[64][256];
bitboard file_attacks[64][256];
bitboard diag45r_attacks[64][256];
bitboard diag45l_attacks[64][256];
bitboard knight_attacks[64];
bitboard king_attacks[64];
bitboard pawn_attacks_w[64];
bitboard pawn_attacks_b[64];
bitboard pawn_attacks_w_copy[64];
bitboard pawn_attacks_b_copy[64];
bitboard pawn_attacks_by_side[64][2];
bitboard rank_mask[64];
bitboard file_mask[64];
bitboard diag_a1h8_mask[64];
bitboard diag_a8h1_mask[64];
bitboard ray_n[64], ray_s[64], ray_e[64], ray_w[64];
bitboard ray_ne[64], ray_nw[64], ray_se[64], ray_sw[64];
bitboard adjacent_files[64];
bitboard files_left[8], files_right[8];
bitboard files_left_far[8], files_right_far[8];
uint8_t square_relation[64][64];
bitboard line_segment[64][64];
bitboard full_line[64][64];
bitboard beyond_squares[64][64];
uint8_t no_attack_path[7][64][64][2];
bitboard passed_pawn_mask_w[64];
bitboard passed_pawn_mask_b[64];
bitboard pawn_duo_mask[64];
bitboard pawn_support_w[64];
bitboard pawn_support_b[64];
bitboard backward_mask_w[64];
bitboard backward_mask_b[64];
bitboard pawn_square_w[64], pawn_square_w_ktm[64];
bitboard pawn_square_b[64], pawn_square_b_ktm[64];
bitboard trapped_rook_mask[4][4];
uint8_t popcount16[65536];
bitboard rot90_spread[256];
uint8_t file_set_first[256];
uint8_t file_set_last[256];
uint8_t file_set_pair[256];
uint8_t file_set_gap[256];

// Compares the rows the pawn still has to go to q with the king's steps to q, the larger of its
// row and file distance. With p = 36 and q = 4 the reach is 4: a king on 39 is 4 steps away and
// gives 1, one on 44 is 5 away and gives 1 only with flag 0.
int in_pawn_square(int p, int k, int q, int flag) {
  int reach = std::abs(row_of(p) - row_of(q)) + (flag == 0 ? 1 : 0);
  int dist = std::max(std::abs(row_of(k) - row_of(q)), std::abs(file_of(k) - file_of(q)));
  return reach >= dist ? 1 : 0;
}

void init_board_tables() {
  init_piece_values();
  init_square_masks();
  init_rank_attacks();
  init_file_attacks();
  init_diag45r_attacks();
  init_diag45l_attacks();
  init_king_attacks();
  init_knight_attacks();
  init_pawn_attacks();
  init_diag_a1h8_masks();
  init_diag_a8h1_masks();
  init_file_masks();
  init_rank_masks();
  init_bit_tables16();
  init_zobrist_keys();
  init_rot90_spread();
  init_pawn_attack_copies();
  // Must follow the knight attacks and all the line masks, and come before the two tables below
  // that read square_relation.
  init_square_relations();
  init_move_tables();
  init_beyond_squares();
  // Also reads pawn_attacks_by_side, which init_pawn_attack_copies fills.
  init_no_attack_path();
  save_quiet_target_squares();
}

void init_geometry_tables() {
  init_adjacent_files();
  init_rays_ascending();
  init_rays_descending();
  // Needs both ray groups, as do the backward masks.
  init_passed_pawn_masks();
  init_pawn_neighbour_masks();
  init_backward_pawn_masks();
  mirror_square_tables();
  init_trapped_rook_masks();
  init_file_side_masks();
  init_file_set_tables();
  init_pawn_square_masks();
}

void init_tables() {
  // Has to come first: the adjacent-file and file-side masks in the second group read file_mask.
  init_board_tables();
  init_geometry_tables();
}
