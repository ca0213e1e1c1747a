/*
 * Checks how FEN text becomes a position, from two sides. The set-up tests go through setup_fen
 * and read the resulting position's counts, flags and previous move. The other tests call
 * parse_fen directly with a slot number and look at its return value, its reason text and what it
 * left in the slot. Those tests share the global slot FEN_SLOT, so each one that checks slot
 * contents first writes a marker there.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/move.h"
#include "tests/support/fixtures.h"

TEST(Fen, StartPositionFields) {
  position* pos = setup_fen(START_FEN);
  EXPECT_EQ(pos->stm, WHT);
  EXPECT_EQ(pos->rootstm, WHT);
  // Play starts at ply 1 because ply[0] is kept for the move that led to the position, which the
  // en-passant test reads.
  EXPECT_EQ(pos->crntply, 1u);
  EXPECT_EQ(pos->pflg, 0u);  // all castling rights
  EXPECT_EQ(pos->material, 0);
  // Knights and bishops count 600 each, rooks 900 and the queen 1800, giving 6000 without pawns;
  // the eight pawns are summed apart, at 200 each.
  EXPECT_EQ(pos->all_w_pcs, 2 * 600 + 2 * 600 + 2 * 900 + 1800);
  EXPECT_EQ(pos->all_b_pawns, 1600);
  EXPECT_EQ(pos->w_all_nb, 4);
  EXPECT_EQ(pos->b_all_rq, 3);
  EXPECT_EQ(pos->ksq[WHT], uint32_t(SQ_E1));
  EXPECT_EQ(pos->ksq[BLK], uint32_t(SQ_E8));
  // One bit per occupied square: the two full ranks at each end set the low 16 and high 16 bits,
  // 32 pieces in all.
  EXPECT_EQ(pos->brd, 0xffff00000000ffffull);
  EXPECT_EQ(check_position_invariants(pos), nullptr);
}

// A FEN names only the square passed over, so the set-up has to rebuild the double step: e3 with
// Black to move becomes White's e2e4 in ply[0].
TEST(Fen, EnPassantGivesThePreviousDoubleStep) {
  position* pos = setup_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
  EXPECT_EQ(pos->stm, BLK);
  // Equality, not a bit test: with KQkq no lost-right bit may stand beside the double-push flag.
  EXPECT_EQ(pos->pflg, uint32_t(F_double_push));
  move_word m = pos->ply[0].move;
  EXPECT_EQ(move_kind_of(m), uint32_t(P_MOVE));
  EXPECT_EQ(move_from(m), sq("e2"));
  EXPECT_EQ(move_to(m), sq("e4"));
  EXPECT_EQ(move_side(m), WHT);
  EXPECT_EQ(move_ordkey(m), 0x20u);

  pos = setup_fen("rnbqkbnr/ppp1pppp/8/2Pp4/8/8/PP1PPPPP/RNBQKBNR w KQkq d6 0 3");
  m = pos->ply[0].move;
  EXPECT_EQ(move_from(m), sq("d7"));
  EXPECT_EQ(move_to(m), sq("d5"));
  EXPECT_EQ(move_side(m), BLK);
}

TEST(Fen, CastlingLetters) {
  position* pos = setup_fen("r3k2r/8/8/8/8/8/8/R3K2R w Kq - 0 1");
  // The flags mark rights that are gone, so "Kq" sets the bits for the two missing ones, White's
  // a-side and Black's h-side.
  EXPECT_EQ(pos->pflg, uint32_t(F_Wa1 | F_Wh8));
  pos = setup_fen("r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1");
  // With no rights left for either side, the king bits are set as well as all four rook bits.
  EXPECT_EQ(pos->pflg, uint32_t(F_Ke1 | F_Ke8 | F_Wa1 | F_Wa8 | F_Wh1 | F_Wh8));
}

TEST(Fen, BadTextIsRefusedAndLeavesTheSlot) {
  struct {
    std::string fen, why_part;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1", "8 ranks"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/8 w KQkq - 0 1", "more than 8 ranks"},
      {"rnbqkbnr/ppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "8 files"},
      {"rnbqkbnr/ppppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "more than 8 files"},
      {"rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "unknown"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w KQkq - 0 1", "unknown piece"},
      {"rnbq1bnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ - 0 1", "king"},
      {"rnbqkbnr/pppppppp/8/8/8/4K3/PPPPPPPP/RNBQKBNR w - - 0 1", "king"},
      {"rnbqkbnP/pppppppp/8/8/8/8/PPPPPPP1/RNBQKBNR w - - 0 1", "pawn on the first or last rank"},
      {"4k3/8/8/8/8/8/8/4K2p b - - 0 1", "pawn on the first or last rank"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", "side to move"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1", "side to move"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", "castling"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq", "en-passant"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkx - 0 1", "castling letter"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkqK - 0 1", "castling field too long"},
      {"rnbqkbn1/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w k - 0 1", "castling k"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN1 w K - 0 1", "castling K"},
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e4 0 1", "en-passant square"},
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq d3 0 1", "no pawn could"},
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e3 0 1", "side to move"},
      {"rnbqkbnr/pppppppp/8/8/4P3/4P3/PPP2PPP/RNBQKBNR b KQkq e3 0 1", "no pawn could"},
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3x 0 1", "en-passant square"},
      {std::string(200, '8'), "too long"},
      {"", "8 ranks"},
  };
  // The slot is cleared and marked with a 'K' on its first square, so a refused text that wrote
  // its board there would show.
  test_positions[FEN_SLOT] = test_position{};
  test_positions[FEN_SLOT].board[0] = 'K';
  for (auto& c : cases) {
    // Reset for each case, so a reason left from the case before can't satisfy the check.
    const char* why = nullptr;
    EXPECT_EQ(parse_fen(c.fen.c_str(), FEN_SLOT, &why), -1) << c.fen;
    // Must stop the test on null, since the next line builds a std::string from the pointer.
    ASSERT_NE(why, nullptr) << c.fen;
    EXPECT_NE(std::string(why).find(c.why_part), std::string::npos) << c.fen << " -> " << why;
    EXPECT_EQ(test_positions[FEN_SLOT].board[0], 'K') << "slot changed by " << c.fen;
  }
}

TEST(Fen, MoveCountersAreOptional) {
  const char* why = nullptr;
  EXPECT_EQ(parse_fen("4k3/8/8/8/8/8/8/4K3 w - -", FEN_SLOT, &why), 0);
  EXPECT_EQ(parse_fen("4k3/8/8/8/8/8/8/4K3 w - - 12 40", FEN_SLOT, &why), 0);
  // Slot numbers are checked too: the same good text fails at -1 and at TEST_POSITION_SLOTS, which
  // is an exclusive bound.
  EXPECT_EQ(parse_fen("4k3/8/8/8/8/8/8/4K3 w - -", -1, &why), -1);
  EXPECT_EQ(parse_fen("4k3/8/8/8/8/8/8/4K3 w - -", TEST_POSITION_SLOTS, &why), -1);
}

TEST(Fen, HalfmoveClockIsKeptWithTheSlot) {
  struct {
    const char* fen;
    int fifty;
  } cases[] = {
      {"8/8/4k3/8/8/8/P7/4K2Q w - - 92 100", 92},
      {"8/8/4k3/8/8/8/P7/4K2Q w - - 7", 7},  // no move number
      {"8/8/4k3/8/8/8/P7/4K2Q w - -", 0},    // no counters at all
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3", 0},
      {"8/8/4k3/8/8/8/P7/4K2Q w - -  9999  1 ", 9999},
  };
  for (auto& c : cases) {
    // A value no case expects, so the cases without a clock pass only if parse_fen itself writes
    // the 0.
    test_position_fifty[FEN_SLOT] = 12345;
    const char* why = nullptr;
    ASSERT_EQ(parse_fen(c.fen, FEN_SLOT, &why), 0) << c.fen << ": " << (why ? why : "");
    EXPECT_EQ(test_position_fifty[FEN_SLOT], c.fifty) << c.fen;
  }
}

// The clock may be left out but not malformed: 9999 is accepted in the test above, while 12345 is
// refused here. In the last case "-5" is read as one en-passant field, so the reason names that
// field and not the clock.
TEST(Fen, BadMoveCountersAreRefusedAndLeaveTheSlot) {
  struct {
    const char* fen;
    const char* why_part;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/4K3 w - - x 1", "halfmove"},
      {"4k3/8/8/8/8/8/8/4K3 w - - -1 1", "halfmove"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 12345 1", "halfmove"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 5x 1", "halfmove"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 5 x", "move number"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 5 1x", "move number"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 5 1 2", "after the move number"},
      {"4k3/8/8/8/8/8/8/4K3 w - -5 1", "en-passant"},
  };
  for (auto& c : cases) {
    // Any refusal has to leave this 77 alone, even when the clock was readable and the fault comes
    // later, as in "5 x".
    test_position_fifty[FEN_SLOT] = 77;
    const char* why = nullptr;
    EXPECT_EQ(parse_fen(c.fen, FEN_SLOT, &why), -1) << c.fen;
    ASSERT_NE(why, nullptr) << c.fen;
    EXPECT_NE(std::string(why).find(c.why_part), std::string::npos) << c.fen << " -> " << why;
    EXPECT_EQ(test_position_fifty[FEN_SLOT], 77) << c.fen;
  }
}
