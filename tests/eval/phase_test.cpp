#include <gtest/gtest.h>

#include "eval/phase.h"
#include "tests/support/fixtures.h"

namespace {

constexpr uint32_t PHASES = F_opening | F_middle | F_ending;

uint32_t phase_of(const char* fen, uint32_t castled = 0) {
  position* pos = setup_fen(fen);
  pos->pflg |= castled;  // FEN has no field for a castling already made
  update_game_phase(pos);
  return pos->pflg & (PHASES | F_thin_material);
}

struct phase_case {
  const char* fen;
  uint32_t expected;
  uint32_t castled = 0;
};

}  // namespace

TEST(GamePhase, FromScratchOnPositionsOfEachPhase) {
  const phase_case cases[] = {
      // start position: D = -4 for either side
      {START_FEN, F_opening},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", F_opening},
      // one move each: still far from developed
      {"rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2", F_opening},
      // White developed and castled, both queens and rooks on: D = 19
      {"r1bq1rk1/pp2bppp/2n1pn2/3p4/3P4/2NBPN2/PP3PPP/R2Q1RK1 w - - 0 10", F_middle},
      // The count is the mover's: Black developed and castled (D = 14), White not
      {"r1bq1rk1/pppp1ppp/2n2n2/2b1p3/4P3/8/PPPP1PPP/RNBQKBNR b KQ - 0 5", F_middle, B_00},
      {"r1bq1rk1/pppp1ppp/2n2n2/2b1p3/4P3/8/PPPP1PPP/RNBQKBNR w KQ - 0 5", F_opening, B_00},
      // without the castling Black's count is 10
      {"r1bq1rk1/pppp1ppp/2n2n2/2b1p3/4P3/8/PPPP1PPP/RNBQKBNR b KQ - 0 5", F_opening},
      // long castling counts too; White's castling does not count for Black
      {"r1bq1rk1/pppp1ppp/2n2n2/2b1p3/4P3/8/PPPP1PPP/RNBQKBNR b KQ - 0 5", F_middle, B_000},
      {"r1bq1rk1/pppp1ppp/2n2n2/2b1p3/4P3/8/PPPP1PPP/RNBQKBNR b KQ - 0 5", F_opening, W_00 | W_000},
      // developed, 3000 of pieces left: rook and knight each
      {"4r1k1/pp3ppp/2n5/8/8/2N5/PP3PPP/4R1K1 w - - 0 20", F_ending},
      // the same with a second rook each: 4800, still a middle game
      {"r3r1k1/pp3ppp/2n5/8/8/2N5/PP3PPP/R3R1K1 w - - 0 20", F_middle},
      // rook and bishop each with pawns: an ending, not thin
      {"4r1k1/pp1b1ppp/8/8/8/8/PP1B1PPP/4R1K1 w - - 0 30", F_ending},
      // rook each: each side has at most one piece
      {"4r1k1/5ppp/8/8/8/8/5PPP/4R1K1 w - - 0 30", F_ending | F_thin_material},
      // pawn ending: both sides without pieces
      {"6k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 40", F_ending | F_thin_material},
      // no pawns at all
      {"4r1k1/8/8/8/8/8/3B4/4R1K1 w - - 0 50", F_ending | F_thin_material},
      // one side without pieces
      {"6k1/5ppp/8/8/8/8/3BRPPP/4R1K1 w - - 0 30", F_ending | F_thin_material},
      // two white minors against a lone black rook, pawns on: thin
      {"7r/p4k2/8/8/8/2N5/P4BK1/8 w - - 0 40", F_ending | F_thin_material},
      // the same with colours reversed is not: the rule looks at White's minors only
      {"8/p4bk1/2n5/8/8/8/P4K2/7R w - - 0 40", F_ending},
  };
  for (const phase_case& c : cases) EXPECT_EQ(phase_of(c.fen, c.castled), c.expected) << c.fen << " " << c.castled;
}

TEST(GamePhase, ExactlyOnePhaseBitAfterUpdate) {
  position* pos = setup_fen(START_FEN);
  pos->pflg |= F_middle | F_ending;
  update_game_phase(pos);
  EXPECT_EQ(pos->pflg & PHASES, uint32_t(F_opening));
}

// Kings and all pawns on their squares, no pieces: the development count is
// low (D = 7 for White), the piece material 0.
TEST(GamePhase, RunsOnlyForwardAlongTheLine) {
  const char* fen = "4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1";
  struct step {
    uint32_t crntply;
    uint32_t two_plies_up;
    uint32_t expected;
  };
  const step steps[] = {
      {1, 0, F_opening},                    // too near the root to look back
      {2, F_middle, F_opening},             // likewise
      {3, F_opening, F_opening},            // opening before: judged afresh
      {3, F_middle, F_ending | F_thin_material},  // middle game before, no pieces left
      {3, F_ending, F_ending | F_thin_material},
      {5, F_ending, F_ending | F_thin_material},
  };
  for (const step& s : steps) {
    position* pos = setup_fen(fen);
    pos->crntply = s.crntply;
    pos->ply[s.crntply >= 2 ? s.crntply - 2 : 0].save_pflg = s.two_plies_up;
    update_game_phase(pos);
    EXPECT_EQ(pos->pflg & (PHASES | F_thin_material), s.expected) << "ply " << s.crntply;
  }
  // A middle game two plies up with full material stays a middle game even
  // though the count now says opening.
  position* pos = setup_fen(START_FEN);
  pos->crntply = 3;
  pos->ply[1].save_pflg = F_middle;
  update_game_phase(pos);
  EXPECT_EQ(pos->pflg & PHASES, uint32_t(F_middle));
}

TEST(GamePhase, ThinMaterialIsNeverClearedByTheUpdate) {
  position* pos = setup_fen(START_FEN);
  pos->pflg |= F_thin_material;
  update_game_phase(pos);
  EXPECT_EQ(pos->pflg & (PHASES | F_thin_material), uint32_t(F_opening | F_thin_material));
}

TEST(PhaseTables, PawnAdvanceByPhase) {
  setup_fen(START_FEN);
  recompute_phase_tables();
  // opening: k * factor + base, +10 two ranks before promotion, -16 on d2/e2
  EXPECT_EQ(pawn_advance_tab[WHT][sq("e4")], 2 * 2 + 9);
  EXPECT_EQ(pawn_advance_tab[BLK][sq("e5")], 2 * 2 + 9);
  EXPECT_EQ(pawn_advance_tab[WHT][sq("d2")], 9 - 16);
  EXPECT_EQ(pawn_advance_tab[BLK][sq("e7")], 9 - 16);
  EXPECT_EQ(pawn_advance_tab[WHT][sq("a2")], 0);
  EXPECT_EQ(pawn_advance_tab[WHT][sq("b6")], 4 * 1 + 3 + 10);
  EXPECT_EQ(pawn_advance_tab[BLK][sq("g2")], 5 * 1 + 3 + 10);
  EXPECT_EQ(pawn_advance_tab[WHT][sq("c7")], 5 * 2 + 6 + 10);
  for (int f = 0; f < 8; ++f)
    for (uint32_t c : {WHT, BLK}) {
      EXPECT_EQ(pawn_advance_tab[c][f], 0);
      EXPECT_EQ(pawn_advance_tab[c][56 + f], 0);
    }

  setup_fen("6k1/5ppp/8/8/8/8/5PPP/6K1 w - - 0 40");
  recompute_phase_tables();
  EXPECT_EQ(pawn_advance_tab[WHT][sq("e4")], 2 * 3 + 9);
  EXPECT_EQ(pawn_advance_tab[WHT][sq("b6")], 4 * 3 + 3 + 10);
  EXPECT_EQ(pawn_advance_tab[BLK][sq("a2")], 5 * 3 + 0 + 10);
  EXPECT_EQ(pawn_advance_tab[WHT][sq("e2")], 9 - 16);
  for (int s = 0; s < 64; ++s) EXPECT_EQ(pawn_advance_tab[WHT][s], pawn_advance_tab[BLK][s ^ 56]) << s;
}

TEST(PhaseTables, KingSquareTableFollowsThePawns) {
  // pawns on e-h only: king-side table
  setup_fen("6k1/5ppp/8/8/8/8/4PPPP/6K1 w - - 0 40");
  recompute_phase_tables();
  EXPECT_EQ(king_square_tab[WHT][sq("g1")], -20);
  EXPECT_EQ(king_square_tab[BLK][sq("g8")], -20);
  EXPECT_EQ(king_square_tab[WHT][sq("a1")], -91);
  EXPECT_EQ(king_square_tab[WHT][sq("g4")], 30);
  EXPECT_EQ(king_square_tab[BLK][sq("g5")], 30);

  // no pawns: the previous choice stays
  setup_fen("4r1k1/8/8/8/8/8/3B4/4R1K1 w - - 0 50");
  recompute_phase_tables();
  EXPECT_EQ(king_square_tab[WHT][sq("a1")], -91);
  EXPECT_EQ(king_square_tab[WHT][sq("g1")], -20);

  // pawns on a-d only: the king-side table with the files reversed
  setup_fen("1k6/ppp5/8/8/8/8/PPP5/1K6 b - - 0 40");
  recompute_phase_tables();
  EXPECT_EQ(king_square_tab[WHT][sq("b1")], -20);
  EXPECT_EQ(king_square_tab[WHT][sq("h1")], -91);
  EXPECT_EQ(king_square_tab[BLK][sq("a8")], -30);
  EXPECT_EQ(king_square_tab[BLK][sq("b4")], 30);

  // both halves: the both-wings table, sign-extended
  setup_fen("6k1/p4ppp/8/8/8/8/P4PPP/6K1 w - - 0 40");
  recompute_phase_tables();
  EXPECT_EQ(king_square_tab[WHT][sq("a1")], -51);
  EXPECT_EQ(king_square_tab[WHT][sq("e4")], 20);
  EXPECT_EQ(king_square_tab[BLK][sq("d4")], 30);
  EXPECT_EQ(king_square_tab[BLK][sq("b2")], -31);
}

TEST(PhaseTables, ShelterOfTheSideNotToMoveIsRaised) {
  setup_fen(START_FEN);
  recompute_phase_tables();
  EXPECT_EQ(king_shelter_w[22], 125);
  EXPECT_EQ(king_shelter_b[22], 125 + 12);  // 125 * 10 / 100 truncated
  EXPECT_EQ(king_shelter_w[1], 5);
  EXPECT_EQ(king_shelter_b[1], 5);  // 5 * 10 / 100 = 0
  EXPECT_EQ(king_shelter_b[63], 127 + 12);
  EXPECT_EQ(king_shelter_w[40], 126);

  setup_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
  recompute_phase_tables();
  EXPECT_EQ(king_shelter_w[22], 125 + 12);
  EXPECT_EQ(king_shelter_b[22], 125);
  EXPECT_EQ(king_shelter_w[7], 73 + 7);
}

TEST(PhaseTables, AttackCurveAndBlockedPawns) {
  setup_fen(START_FEN);
  recompute_phase_tables();
  EXPECT_EQ(king_attack_curve[0], -31);  // -31.2 truncated toward zero
  EXPECT_EQ(king_attack_curve[7], -7);   // -6 * 1.2
  EXPECT_EQ(king_attack_curve[8], 0);
  EXPECT_EQ(king_attack_curve[9], 3);  // 3.6
  EXPECT_EQ(king_attack_curve[34], 144);
  EXPECT_EQ(king_attack_curve[35], 148);
  EXPECT_EQ(king_attack_curve[127], 148);
  const int8_t blocked[9] = {0, 0, 6, 25, 40, 65, 80, 95, 97};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(blocked_pawns_tab[i], blocked[i]);
}

TEST(SquareTables, WhiteReadsTheRankMirroredCopy) {
  int8_t(*const tables[])[64] = {knight_pst,       bishop_pst,        rook_pst,          queen_pst,
                                 outpost_tab,      king_danger_base,  pawn_wing_tabs[0], pawn_wing_tabs[1],
                                 pawn_wing_tabs[2]};
  for (auto* t : tables)
    for (int s = 0; s < 64; ++s) ASSERT_EQ(t[WHT][s], t[BLK][s ^ 56]) << s;
  EXPECT_EQ(knight_pst[WHT][sq("g1")], -25);
  EXPECT_EQ(knight_pst[BLK][sq("c8")], -12);  // the wings differ: c8 is not f8
  EXPECT_EQ(knight_pst[BLK][sq("f8")], -15);
  EXPECT_EQ(knight_pst[WHT][sq("e1")], -7);
  EXPECT_EQ(knight_pst[WHT][sq("e2")], 0);
  EXPECT_EQ(bishop_pst[WHT][sq("b2")], 3);
  EXPECT_EQ(bishop_pst[WHT][sq("b7")], 2);
  EXPECT_EQ(rook_pst[WHT][sq("c1")], 3);
  EXPECT_EQ(rook_pst[WHT][sq("a3")], -11);
  EXPECT_EQ(rook_pst[WHT][sq("a5")], 0);
  EXPECT_EQ(queen_pst[BLK][sq("d5")], 12);
  EXPECT_EQ(outpost_tab[WHT][sq("d6")], 12);
  EXPECT_EQ(outpost_tab[BLK][sq("c4")], 8);
  EXPECT_EQ(outpost_tab[WHT][sq("d7")], 4);
  EXPECT_EQ(king_danger_base[WHT][sq("g1")], 0);
  EXPECT_EQ(king_danger_base[BLK][sq("a8")], 1);
  EXPECT_EQ(king_danger_base[WHT][sq("e8")], 8);
  // queen side = king side with files reversed
  for (int s = 0; s < 64; ++s)
    EXPECT_EQ(pawn_wing_tabs[WING_QUEEN_SIDE][BLK][s], pawn_wing_tabs[WING_KING_SIDE][BLK][s ^ 7]);
}

TEST(SquareTables, SquareColour) {
  EXPECT_EQ(square_colour[sq("a8")], 0);
  EXPECT_EQ(square_colour[sq("h1")], 0);
  EXPECT_EQ(square_colour[sq("a1")], 1);
  EXPECT_EQ(square_colour[sq("h8")], 1);
  EXPECT_EQ(square_colour[sq("e4")], 0);
  EXPECT_EQ(square_colour[sq("d4")], 1);
}
