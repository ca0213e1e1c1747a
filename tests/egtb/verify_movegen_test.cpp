// The generators of the tablebase verification search: which moves, in
// which order, with which keys and flags. Lists are written as
// "<coordinates>:<key>" with "t" for MV_TACTICAL and "u" for MV_UNCLEAR.
#include "egtb/verify_movegen.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/text.h"
#include "movegen/movegen.h"
#include "tests/support/fixtures.h"

namespace {

position* prepare(const char* fen) {
  position* pos = setup_with_maps(fen);
  ply_state& ps = pos->ply[pos->crntply];
  ps.lists.cntNCP = ps.lists.rdNCP = 0;
  ps.lists.cntCP1 = ps.lists.cntCP2 = 0;
  return pos;
}

// The NCP list as text. Every entry must go to NCP only, with no verdict
// flags and a score half of 0.
std::string listing(const position* pos) {
  const move_list_block& lb = pos->ply[pos->crntply].lists;
  EXPECT_EQ(lb.cntCP1, 0);
  EXPECT_EQ(lb.cntCP2, 0);
  std::string out;
  for (int i = 0; i < lb.cntNCP; ++i) {
    const uint64_t e = lb.NCP[i];
    const move_word m = uint32_t(e);
    EXPECT_EQ(e >> 32, 0u);
    EXPECT_EQ(m & (MV_GOOD | MV_BAD | MV_CHECK), 0u);
    EXPECT_EQ(move_side(m), pos->stm);
    char t[MOVE_TEXT_MAX];
    if (!out.empty()) out += ' ';
    out += std::string(move2coord(m, t)) + ":" + std::to_string(move_ordkey(m));
    if (m & MV_TACTICAL) out += 't';
    if (m & MV_UNCLEAR) out += 'u';
  }
  return out;
}

TEST(TbGenEvasions, QueenPromotionsOnlyUnsortedAndLegal) {
  struct row {
    const char* fen;
    const char* moves;
  };
  const row rows[] = {
      // Rook check along the back rank: the king step off the line, and
      // the interposing promotion to a queen only.
      {"K6r/1P6/8/8/8/8/8/7k w - - 0 1", "a8a7:32 b7b8q:0t"},
      // Knight interposes, rook takes the checker, the pinned bishop stays,
      // the king leaves the line; pieces first, then the king.
      {"4k3/8/8/8/7b/4N2R/5B2/4K2r w - - 0 1", "e3f1:32 h3h1:0t e1d2:32 e1e2:32"},
      // The pawn that just made its double step checks: the king steps
      // (lowest square first, the capture of the checker among them), then
      // en passant.
      {"8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1",
       "c5b6:32 c5c6:32 c5d6:32 c5b5:32 c5d5:32 c5b4:32 c5c4:32 c5d4:0t e4d3:0t"},
      // Double check by rook and knight: king moves only, the undefended
      // bishop taken with key 0.
      {"3Bk3/8/3N4/8/8/8/8/K3R3 b - - 0 1", "e8d8:0t e8f8:32 e8d7:32"},
      // Mate: nothing.
      {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", ""},
  };
  for (const row& r : rows) {
    position* pos = prepare(r.fen);
    ASSERT_NE(pos->ply[pos->crntply].incheck, 0u) << r.fen;
    egtb_gen_evasions(pos);
    EXPECT_EQ(listing(pos), r.moves) << r.fen;
  }
}

TEST(TbGenCaptures, KeysFromPieceValuesAndTheLowestVictim) {
  // Pawn takes a defended knight (2*3 - 2), two capture-promotions (20),
  // en passant (2), the quiet promotion (15), the king takes an undefended
  // knight (2*3), the rook a pawn the king defends (2*2 - 5, held at 0).
  const char* white = "r1n4k/1P5p/4p3/3pPn2/6P1/8/4n3/3K3R w - d6 0 1";
  // The same with the colours exchanged: Black's captures towards the
  // h-file come first, as White's towards the a-file do.
  const char* black = "3k3r/4N3/8/6p1/3PpN2/4P3/1p5P/R1N4K b - d3 0 1";
  struct row {
    const char* fen;
    uint32_t lowest;
    bitboard exchange_test;
    const char* moves;
  };
  const row rows[] = {
      {white, TB_ALL_VICTIMS, 0, "g4f5:4t b7a8q:20t b7c8q:20t e5d6:2t b7b8q:15t d1e2:6t h1h7:0t"},
      // Rooks and up: the knight and pawn captures go; promotions, en
      // passant and the king's capture stay.
      {white, ROOK, 0, "b7a8q:20t b7c8q:20t e5d6:2t b7b8q:15t d1e2:6t"},
      {white, TB_NO_VICTIM, 0, "b7a8q:20t b7c8q:20t e5d6:2t b7b8q:15t d1e2:6t"},
      // Only piece captures carry the exchange-test mark.
      {white, TB_ALL_VICTIMS, bb({"f5", "h7", "e2"}),
       "g4f5:4t b7a8q:20t b7c8q:20t e5d6:2t b7b8q:15t d1e2:6t h1h7:0tu"},
      {black, TB_ALL_VICTIMS, 0, "g5f4:4t b2c1q:20t b2a1q:20t e4d3:2t b2b1q:15t d8e7:6t h8h2:0t"},
  };
  for (const row& r : rows) {
    position* pos = prepare(r.fen);
    const tb_capture_boards boards = tb_btbat_capture_boards(pos->ply[pos->crntply].btbat, pos->stm);
    egtb_gen_captures(boards, r.lowest, r.exchange_test, pos);
    EXPECT_EQ(listing(pos), r.moves) << r.fen << " lowest " << r.lowest;
  }
}

TEST(TbGenCaptures, PieceCapturesReadTheGivenBoards) {
  // The queen reaches the knight on d5 and the pawn on h5, the rook the
  // pawn; the boards handed in leave the knight out. Rooks come before
  // queens.
  position* pos = prepare("4k3/8/8/3n3p/8/8/8/3QK2R w - - 0 1");
  const btbat_maps& bt = pos->ply[pos->crntply].btbat;
  ASSERT_EQ(bt.cntH[WHT], 1);
  ASSERT_EQ(bt.cntW[WHT], 1);
  const bitboard none[10] = {}, pawn[10] = {bb({"h5"})};
  const tb_capture_boards boards = {{none, none, pawn, pawn}, {0, 0, pawn[0], pawn[0]}};
  egtb_gen_piece_captures(boards, TB_ALL_VICTIMS, 0, pos);
  EXPECT_EQ(listing(pos), "h1h5:4t d1h5:4t");
}

TEST(TbGenQuiets, PiecesThenPawnsThenSafeKingStepsAndNoCastling) {
  // Long castling is legal here and is not listed; the promotion square
  // ahead of h7 is left to the capture generator; the king avoids e2 and
  // f1, which the bishop sees.
  position* pos = prepare("4k3/7P/8/1b6/8/8/P7/R3K1N1 w Q - 0 1");
  egtb_gen_quiets(pos);
  EXPECT_EQ(listing(pos),
            "g1f3:32 g1h3:32 g1e2:32 a1b1:32 a1c1:32 a1d1:32 a2a4:32 a2a3:32 e1d2:32 e1f2:32 e1d1:32");

  // Black: targets are still taken lowest square first.
  pos = prepare("r3k1n1/p7/8/8/1B6/8/7p/4K3 b q - 0 1");
  egtb_gen_quiets(pos);
  EXPECT_EQ(listing(pos),
            "g8e7:32 g8f6:32 g8h6:32 a8b8:32 a8c8:32 a8d8:32 a7a5:32 a7a6:32 e8d8:32 e8d7:32 e8f7:32");
}

TEST(TbGenQuiets, PawnPushesHighestTargetFirst) {
  position* pos = prepare("4k3/8/8/8/6p1/1P6/P3P1P1/4K3 w - - 0 1");
  egtb_gen_pawn_pushes(pos);
  // Double steps (g4 stops g2's), then single steps.
  EXPECT_EQ(listing(pos), "e2e4:32 a2a4:32 g2g3:32 e2e3:32 a2a3:32 b3b4:32");
}

}  // namespace
