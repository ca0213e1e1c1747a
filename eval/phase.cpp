// Game phase and the phase-dependent evaluation tables.
#include "eval/phase.h"

#include <cstddef>
#include <initializer_list>

// Sorts the game position into opening, middle game or ending, then rebuilds the evaluation tables
// that depend on that phase, the pawns and the side to move. recompute_phase_tables drives the
// work: update_game_phase stores the phase in pos->pflg, and the steps after it read that word,
// the pawn boards or the percentages below and write shared global tables. mirror_square_tables
// has to run before it, because king_square_tab is copied from endgame king tables whose White and
// queen-side rows are empty until then.
int king_shelter_opp_pct = 10;
int king_shelter_pct = 100;
int king_attack_pct = 120;
int blocked_pawns_pct = 100;
int pawn_structure_pct = 100;
int passed_pawn_pct = 95;

namespace {
// Copies head to the front and fills the remainder with rest, so a curve that levels off needs
// only its rising part written out. The copy loop does not check the size: head may hold at most N
// values.
template <class T, size_t N>
constexpr std::array<T, N> head_then(std::initializer_list<T> head, T rest) {
  std::array<T, N> t{};
  size_t i = 0;
  for (T v : head) t[i++] = v;
  for (; i < N; ++i) t[i] = rest;
  return t;
}
}  // namespace

// The list covers indices 0 to 22, 23 to 55 hold 126, and the loop lifts 56 to 63 to 127.
const std::array<int16_t, 64> king_shelter_tab = [] {
  auto t = head_then<int16_t, 64>(
      {0, 5, 16, 25, 37, 43, 55, 73, 82, 85, 88, 91, 94, 97, 100, 103, 106, 109, 112, 115, 118, 121, 125}, 126);
  for (int i = 56; i < 64; ++i) t[i] = 127;
  return t;
}();

// Entry 8, a zero, belongs to an attack sum of 0, and entry 0 to a sum of -8. From index 35, a sum
// of 27, the curve stays at 124.
const std::array<int32_t, 128> king_attack_curve_base = head_then<int32_t, 128>(
    {-26, -26, -21, -21, -16, -16, -11, -6, 0,  3,  6,  11, 13, 17,  21,  26,  31,  36,
     41,  46,  51,  56,  61,  66,  71,  76, 81, 86, 91, 96, 101, 106, 110, 115, 120, 124},
    124);

const std::array<int8_t, 9> blocked_pawns_base = {0, 0, 6, 25, 40, 65, 80, 95, 97};

// Until the first rebuild: the opening form of the table.
int8_t pawn_advance_tab[2][64] = {
    {},
    {
        0,  0,  0,  0,  0,  0,  0,  0,   //
        0,  3,  6,  -7, -7, 6,  3,  0,   //
        1,  4,  8,  11, 11, 8,  4,  1,   //
        2,  5,  10, 13, 13, 10, 5,  2,   //
        3,  6,  12, 15, 15, 12, 6,  3,   //
        14, 17, 24, 27, 27, 24, 17, 14,  //
        15, 18, 26, 29, 29, 26, 18, 15,  //
        0,  0,  0,  0,  0,  0,  0,  0,   //
    },
};
// Holds zeros until choose_king_square_tab first meets a position with pawns.
int16_t king_square_tab[2][64];
int16_t king_shelter_w[64];
int16_t king_shelter_b[64];
int32_t king_attack_curve[128];
int8_t blocked_pawns_tab[9];

// The queen-side row is the king-side one with the files reversed; it is
// filled at start-up.
int8_t pawn_wing_tabs[3][2][64] = {
    {{},
     {
         -51, -41, -31, -21, -21, -31, -41, -51,  //
         -31, -21, -10, 0,   0,   -10, -21, -31,  //
         -31, -10, 0,   10,  10,  0,   -10, -31,  //
         -31, -10, 10,  20,  20,  10,  -10, -31,  //
         -31, -10, 20,  30,  30,  20,  -10, -31,  //
         -31, -10, 20,  30,  30,  20,  -10, -31,  //
         -31, -31, -10, -10, -10, -10, -31, -31,  //
         -51, -31, -31, -31, -31, -31, -31, -51,  //
     }},
    {{},
     {
         -91, -71, -51, -41, -30, -20, -20, -30,  //
         -71, -51, -31, -20, -10, -10, -10, -10,  //
         -71, -51, -30, -10, 10,  20,  20,  0,    //
         -71, -51, -30, -10, 20,  30,  30,  0,    //
         -71, -51, -30, -10, 20,  30,  30,  0,    //
         -71, -51, -30, -10, 10,  20,  20,  0,    //
         -71, -51, -31, -30, -10, -10, -10, -10,  //
         -91, -71, -51, -31, -30, -30, -30, -30,  //
     }},
    {},
};

// The sign of an entry matters: knights() counts negative values in full but may halve or drop
// positive ones when enemy pawns bear on the square.
int8_t knight_pst[2][64] = {
    {},
    {
        -50, -20, -12, -7, -7, -15, -25, -50,  //
        -20, -20, 0,   0,  0,  0,   -20, -20,  //
        -8,  2,   2,   2,  2,  2,   2,   -8,   //
        -8,  2,   4,   4,  4,  4,   2,   -8,   //
        -8,  2,   6,   6,  6,  6,   2,   -8,   //
        -8,  2,   6,   6,  6,  6,   2,   -8,   //
        -25, -25, 4,   4,  4,  4,   -25, -25,  //
        -50, -25, -8,  -7, -7, -8,  -25, -50,  //
    },
};

int8_t bishop_pst[2][64] = {
    {},
    {
        -25, -15, -8, -4, -4, -10, -15, -25,  //
        -15, 3,   0,  0,  0,  0,   3,   -15,  //
        -4,  2,   2,  2,  2,  2,   2,   -4,   //
        -4,  2,   4,  4,  4,  4,   2,   -4,   //
        -4,  2,   6,  6,  6,  6,   2,   -4,   //
        -4,  2,   6,  6,  6,  6,   2,   -4,   //
        -15, 2,   4,  4,  4,  4,   2,   -15,  //
        -25, -15, 0,  0,  0,  0,   -15, -25,  //
    },
};

int8_t rook_pst[2][64] = {
    {},
    {
        0,   0, 3, 4, 4, 3, 0, 0,    //
        -11, 0, 2, 4, 4, 2, 0, -11,  //
        -11, 0, 2, 4, 4, 2, 0, -11,  //
        -11, 0, 2, 4, 4, 2, 0, -11,  //
        0,   0, 2, 4, 4, 2, 0, 0,    //
        0,   0, 2, 4, 4, 2, 0, 0,    //
        0,   0, 2, 4, 4, 2, 0, 0,    //
        0,   0, 2, 4, 4, 2, 0, 0,    //
    },
};

int8_t queen_pst[2][64] = {
    {},
    {
        -10, -8,  0,  0,  0,  0,  -8,  -10,  //
        -10, 2,   8,  8,  8,  8,  2,   -10,  //
        -10, -10, 4,  10, 10, 4,  -10, -10,  //
        -10, 2,   11, 12, 12, 11, 2,   -10,  //
        0,   2,   11, 12, 12, 11, 2,   0,    //
        0,   2,   4,  10, 10, 4,  2,   0,    //
        0,   2,   4,  5,  5,  4,  2,   0,    //
        0,   0,   0,  0,  0,  0,  0,   0,    //
    },
};

// A zero entry also switches off the outpost tests in knights(), so only squares on a side's own
// fourth to seventh ranks can qualify.
int8_t outpost_tab[2][64] = {
    {},
    {
        0, 0, 0, 0,  0,  0, 0, 0,  //
        0, 0, 0, 0,  0,  0, 0, 0,  //
        0, 0, 0, 0,  0,  0, 0, 0,  //
        0, 0, 0, 4,  4,  0, 0, 0,  //
        0, 0, 8, 10, 10, 8, 0, 0,  //
        0, 0, 9, 12, 12, 9, 0, 0,  //
        0, 0, 3, 4,  4,  3, 0, 0,  //
        0, 0, 0, 0,  0,  0, 0, 0,  //
    },
};

int8_t king_danger_base[2][64] = {
    {},
    {
        1, 0, 2, 3, 3, 2, 0, 1,  //
        1, 1, 2, 3, 3, 2, 1, 1,  //
        3, 3, 3, 3, 3, 3, 3, 3,  //
        4, 4, 4, 5, 5, 4, 4, 4,  //
        5, 5, 5, 6, 6, 5, 5, 5,  //
        6, 6, 6, 6, 6, 6, 6, 6,  //
        7, 7, 7, 7, 7, 7, 7, 7,  //
        8, 8, 8, 8, 8, 8, 8, 8,  //
    },
};

const uint8_t square_colour[64] = {
    0, 1, 0, 1, 0, 1, 0, 1,  //
    1, 0, 1, 0, 1, 0, 1, 0,  //
    0, 1, 0, 1, 0, 1, 0, 1,  //
    1, 0, 1, 0, 1, 0, 1, 0,  //
    0, 1, 0, 1, 0, 1, 0, 1,  //
    1, 0, 1, 0, 1, 0, 1, 0,  //
    0, 1, 0, 1, 0, 1, 0, 1,  //
    1, 0, 1, 0, 1, 0, 1, 0,  //
};

namespace {

constexpr uint32_t PHASE_BITS = F_opening | F_middle | F_ending;
constexpr int32_t MIDDLE_GAME_PIECES = 4399;  // both sides' piece material above this
// Points needed to leave the opening. development_count adds up to 21 and takes off 4 while
// uncastled, so 14 points are enough after castling but 18 are needed without it.
constexpr int DEVELOPED = 14;

// src and dst must be different rows; in place, the first half would overwrite ranks not yet read.
template <class T>
void mirror_ranks(const T* src, T* dst) {
  for (int s = 0; s < 64; ++s) dst[make_square(7 - row_of(s), file_of(s))] = src[s];
}

// A White square seen from the given side.
template <uint32_t C>
constexpr int own(int white_sq) {
  // XOR with 56 flips the row bits and keeps the file: c2 is 50 and becomes 10, which is c7.
  return C == WHT ? white_sq : white_sq ^ 56;
}

template <uint32_t C>
bool stands(const bitboard* boards, int white_sq) {
  return (boards[C] >> own<C>(white_sq)) & 1;
}

// Grows as the side leaves its pawns and pieces' start squares; castling
// counts for much.
template <uint32_t C>
int development_count(const position* pos) {
  constexpr int c2 = 50, d2 = 51, e2 = 52, f2 = 53;
  int d = 0;
  if (!stands<C>(pos->brdP, c2)) d += 1;
  if (!stands<C>(pos->brdP, d2)) d += 2;
  if (!stands<C>(pos->brdP, e2)) d += 2;
  if (!stands<C>(pos->brdP, f2)) d += 2;
  if (!stands<C>(pos->brdS, SQ_G1)) d += 4;
  if (!stands<C>(pos->brdS, SQ_B1)) d += 2;
  if (!stands<C>(pos->brdG, SQ_C1)) d += 2;
  if (!stands<C>(pos->brdG, SQ_F1)) d += 3;
  if (!stands<C>(pos->brdK, SQ_E1)) d += 3;
  constexpr uint32_t castled = C == WHT ? (W_00 | W_000) : (B_00 | B_000);
  // Tests the castling flags, not the king's square: a king that merely walked off its start
  // square earns the 3 above and still loses these 4.
  if (!(pos->pflg & castled)) d -= 4;
  return d;
}

bool thin_material(const position* pos) {
  if ((pos->brdP[WHT] | pos->brdP[BLK]) == 0) return true;
  int w = pos->w_all_nb + pos->w_all_rq;
  int b = pos->b_all_nb + pos->b_all_rq;
  // Counts pieces without regard to kind, and pawns may still be on the board here: rook against
  // bishop is thin, and so is any force against a bare king with pawns.
  if (w <= 1 && b <= 1) return true;
  if (w == 0 || b == 0) return true;
  // Only White's two minors against Black's lone major: the mirror case is
  // deliberately left out.
  return pos->w_all_nb == 2 && pos->w_all_rq == 0 && pos->b_all_nb == 0 && pos->b_all_rq == 1;
}

uint32_t phase_from_scratch(const position* pos) {
  // Only the side to move is measured, and development comes before material: a side short of
  // DEVELOPED is in the opening however few pieces remain.
  int d = pos->stm == WHT ? development_count<WHT>(pos) : development_count<BLK>(pos);
  if (d < DEVELOPED) return F_opening;
  return pos->all_w_pcs + pos->all_b_pcs > MIDDLE_GAME_PIECES ? F_middle : F_ending;
}

void build_pawn_advance(bool ending) {
  static constexpr int base[8] = {0, 3, 6, 9, 9, 6, 3, 0};
  static constexpr int factor_open[8] = {1, 1, 2, 2, 2, 2, 1, 1};
  int8_t* t = pawn_advance_tab[BLK];
  // The loops below fill rows 1 to 6 only, so the two end ranks, where no pawn can stand, are
  // cleared here.
  for (int s = 0; s < 64; ++s) t[s] = 0;
  for (int k = 0; k <= 5; ++k) {
    for (int f = 0; f < 8; ++f) {
      // k is the number of ranks advanced from the start square. A d-pawn with k = 5 gets 5 * 2 +
      // 9 + 10 = 29 outside the ending and 5 * 3 + 9 + 10 = 34 in it; unmoved, it gets 9 - 16 = -7
      // in both.
      int v = k * (ending ? 3 : factor_open[f]) + base[f];
      if (k >= 4) v += 10;
      if (k == 0 && (f == 3 || f == 4)) v -= 16;
      t[make_square(k + 1, f)] = int8_t(v);
    }
  }
  mirror_ranks(pawn_advance_tab[BLK], pawn_advance_tab[WHT]);
}

void choose_king_square_tab(const position* pos) {
  constexpr bitboard queen_side = 0x0f0f0f0f0f0f0f0fULL;  // files a-d
  bitboard pawns = pos->brdP[WHT] | pos->brdP[BLK];
  if (pawns == 0) return;  // keep the table chosen before
  int wing = WING_BOTH;
  // An empty pawn board would also pass this test and select the king-side table, so the return
  // above has to come first.
  if ((pawns & queen_side) == 0) wing = WING_KING_SIDE;
  else if ((pawns & ~queen_side) == 0) wing = WING_QUEEN_SIDE;
  for (uint32_t c : {WHT, BLK})
    for (int s = 0; s < 64; ++s) king_square_tab[c][s] = pawn_wing_tabs[wing][c][s];
}

void build_king_shelter(uint32_t game_stm) {
  for (int i = 0; i < 64; ++i) {
    int t = king_shelter_tab[i];
    // The side that is not to move in the game position gets the raised value. Entry 14 is 100, so
    // with 10 percent that side reads 110 and the other 100; the division drops fractions.
    int raised = t + t * king_shelter_opp_pct / 100;
    int w = game_stm == WHT ? t : raised;
    int b = game_stm == BLK ? t : raised;
    king_shelter_w[i] = int16_t(w * king_shelter_pct / 100);
    king_shelter_b[i] = int16_t(b * king_shelter_pct / 100);
  }
}

}  // namespace

void update_game_phase(position* pos) {
  uint32_t phase = 0;
  // The bounds keep the index inside ply[]. Outside them, or when the earlier record was still in
  // the opening, phase stays 0 and is worked out afresh below.
  if (pos->crntply >= 3 && pos->crntply < PLY_RECORDS) {
    // Same side to move two plies up: the phase only runs forward.
    uint32_t before = pos->ply[pos->crntply - 2].save_pflg;
    // From the middle game the only way on is the ending, and an ending stays one even if a
    // promotion lifts the material above the limit again.
    if (before & F_middle)
      phase = pos->all_w_pcs + pos->all_b_pcs > MIDDLE_GAME_PIECES ? F_middle : F_ending;
    else if (before & F_ending)
      phase = F_ending;
  }
  if (phase == 0) phase = phase_from_scratch(pos);
  pos->pflg = (pos->pflg & ~PHASE_BITS) | phase;
  if (phase == F_ending && thin_material(pos)) pos->pflg |= F_thin_material;
}

void recompute_phase_tables() {
  position* pos = &the_position;
  // Has to come first, since build_pawn_advance depends on the F_ending bit it sets.
  update_game_phase(pos);
  build_pawn_advance((pos->pflg & F_ending) != 0);
  choose_king_square_tab(pos);
  build_king_shelter(pos->stm);
  // At 120 percent the top value 124 becomes 148, beyond int8_t, which the int32_t table has room
  // for. Negative entries round towards zero: -26 gives -31.
  for (int i = 0; i < 128; ++i) king_attack_curve[i] = king_attack_curve_base[i] * king_attack_pct / 100;
  // The result must fit int8_t: with a largest base of 97, the percentage can go up to 131.
  for (int i = 0; i < 9; ++i) blocked_pawns_tab[i] = int8_t(blocked_pawns_base[i] * blocked_pawns_pct / 100);
}

void mirror_square_tables() {
  int8_t* queen_side = pawn_wing_tabs[WING_QUEEN_SIDE][BLK];
  const int8_t* king_side = pawn_wing_tabs[WING_KING_SIDE][BLK];
  // Reverses the files within a row, so a7 takes the king-side value of h7. This must precede the
  // loop below, which copies the finished Black row into the White one.
  for (int s = 0; s < 64; ++s) queen_side[s] = king_side[make_square(row_of(s), 7 - file_of(s))];

  int8_t(*const tables[])[64] = {knight_pst,         bishop_pst,         rook_pst,
                                 queen_pst,          outpost_tab,        king_danger_base,
                                 pawn_advance_tab,   pawn_wing_tabs[0],  pawn_wing_tabs[1],
                                 pawn_wing_tabs[2]};
  for (auto* t : tables) mirror_ranks(t[BLK], t[WHT]);
}
