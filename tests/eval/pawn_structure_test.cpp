#include <gtest/gtest.h>

#include "tests/eval/eval_fixture.h"

using namespace evtest;

namespace {

struct pawn_case {
  const char* fen;
  int pscore;
  uint8_t passW, passB, candW, candB;
  const char* why;
};

const pht_entry& structure_of(const char* fen) {
  position* pos = eval_setup(fen);
  eval_pawn_structure(0, pos);
  return pos->pawn_entry;
}

}  // namespace

// Endgame phase throughout: pawn_advance_tab is 3 per rank plus the file
// base 0 3 6 9 9 6 3 0, +10 on the two ranks before promotion, -16 on the
// d- and e-pawns' start squares.
TEST(PawnStructure, HandWorkedScores) {
  const pawn_case cases[] = {
      // c2 c3 e4, all isolated and passed: advance 6+9+15, doubled 2x5,
      // passers 8 + (17-8) + 32, isolated 36 + half-open 16.
      {"4k3/8/8/8/4P3/2P5/2P5/K7 w - - 0 1", 17, 0x14, 0, 0, 0, "doubled, isolated and passed"},
      // three on one file cost 3 x 15: advance 6+9+12, passers 8+9+16, isolated 36+16
      {"4k3/8/8/8/2P5/2P5/2P5/K7 w - - 0 1", -37, 0x04, 0, 0, 0, "tripled"},
      // b7 passer 161 halved by b5 behind it: advance 28+12, doubled 2x5,
      // passers 65 + (161-80), isolated 18 + 10
      {"7k/1P6/8/1P6/8/8/8/K7 w - - 0 1", 148, 0x02, 0, 0, 0, "passer on b7 with one behind"},
      // e6 blocked by e7, f5 behind it: lever +48, f5 backward -10,
      // advance 31+15 against Black's -7, Black's isolated e7 +10
      {"7k/4p3/4P3/5P2/8/8/8/K7 w - - 0 1", 101, 0, 0, 0, 0, "lever of a blocked pawn"},
  };
  for (const pawn_case& c : cases) {
    const pht_entry& e = structure_of(c.fen);
    EXPECT_EQ(e.pscore, c.pscore) << c.why << ": " << c.fen;
    EXPECT_EQ(e.passW, c.passW) << c.why;
    EXPECT_EQ(e.passB, c.passB) << c.why;
    EXPECT_EQ(e.candW, c.candW) << c.why;
    EXPECT_EQ(e.candB, c.candB) << c.why;
  }
}

TEST(PawnStructure, CandidatesOutsidePassersAndShelter) {
  // f2 backed by g2 and h2 against g7 h7: the walk meets g7's attack on f6,
  // which g5 of the span answers.
  EXPECT_EQ(structure_of("6k1/6pp/8/8/8/8/5PPP/6K1 w - - 0 1").candW, 0x20);
  // Two passers far apart with no black passer: outside.
  EXPECT_EQ(structure_of("4k3/8/8/8/4P3/2P5/2P5/K7 w - - 0 1").outpass & 1, 1);
  // f2 f3 g2 g3 leave no damage for the f3+g3 pair to reduce: the index
  // stays at 0. h open for both, Black bare on three files:
  // 3 + 8 + 9 / 2 + 0.
  const pht_entry& e = structure_of("6k1/8/8/8/8/5PP1/5PP1/6K1 w - - 0 1");
  EXPECT_EQ(e.shelWk, 3 + 8 + 4);
  // Black has no pawn on the three files, one of them open: 9 + 8 + 3 / 2.
  EXPECT_EQ(e.shelBk, 9 + 8 + 1);
}
