#include <gtest/gtest.h>

#include <cstring>

#include "board/move.h"
#include "tests/support/fixtures.h"

namespace {
bool slot_filled(int s) { return (s >= 1 && s <= 13) || s == 26 || s == 27 || s >= 31; }
}  // namespace

TEST(TestPositions, FilledSlotsBuildConsistentPositions) {
  init_test_positions();
  for (int s = 0; s < TEST_POSITION_SLOTS; ++s) {
    const test_position& rec = test_positions[s];
    int pieces = 0;
    for (char c : rec.board) pieces += c != 0;
    if (!slot_filled(s)) {
      EXPECT_EQ(pieces, 0) << "slot " << s;
      continue;
    }
    load_board_string(&rec);
    EXPECT_EQ(check_position_invariants(&the_position), nullptr) << "slot " << s;
  }
  EXPECT_EQ(std::memcmp(test_positions[34].board, test_positions[4].board, 64), 0);
}

TEST(TestPositions, StartSlotIsTheInitialPosition) {
  init_test_positions();
  load_board_string(&test_positions[START_SLOT]);
  uint64_t hk1 = the_position.hk1;
  setup_fen(START_FEN);
  EXPECT_EQ(the_position.hk1, hk1);
  EXPECT_EQ(test_positions[START_SLOT].pflg, 0u);
}

TEST(TestPositions, PreviousMovesDecode) {
  init_test_positions();
  struct {
    int slot;
    uint32_t kind;
    const char *from, *to;
    uint32_t side;
  } cases[] = {{5, G_MOVE, "f6", "d8", BLK}, {6, WXG, "c7", "d7", BLK}, {7, K_MOVE, "c1", "b1", WHT},
               {8, PXP, "b6", "c7", WHT}};
  for (auto& c : cases) {
    uint32_t m = test_positions[c.slot].prev_move;
    EXPECT_EQ(move_kind_of(m), c.kind) << c.slot;
    EXPECT_EQ(move_from(m), sq(c.from)) << c.slot;
    EXPECT_EQ(move_to(m), sq(c.to)) << c.slot;
    EXPECT_EQ(move_side(m), c.side) << c.slot;
  }
}

TEST(DeriveCastling, FlagsFromThePlacement) {
  struct {
    const char* fen;
    uint32_t expect;
  } cases[] = {
      // Kings and rooks at home with enough pieces: all rights kept.
      {"r1bqk2r/pppppppp/8/8/8/8/PPPPPPPP/R1BQK2R w - - 0 1", 0},
      // Two pieces besides king and pawns: a castled flag by the king's file.
      {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w - - 0 1", W_00 | B_00},
      {"2kr3r/pppppppp/8/8/8/8/PPPPPPPP/2KR3R w - - 0 1",
       F_Ke1 | F_Ke8 | F_Wa1 | F_Wa8 | W_000 | B_000},
      // Many pieces, king on g1 with the h1 rook gone: castled king side.
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQ1RK1 w - - 0 1", F_Ke1 | F_Wh1 | W_00},
      // King on b1, a1 rook gone: castled queen side; Black's king on d8 is
      // on neither list.
      {"rnbq1bnr/ppppkppp/8/8/8/8/PPPPPPPP/1KRQ1BNR w - - 0 1", F_Ke1 | F_Wa1 | W_000 | F_Ke8},
  };
  for (auto& c : cases) {
    setup_fen(c.fen);
    the_position.pflg = 0;
    derive_castling_flags();
    EXPECT_EQ(the_position.pflg, c.expect) << c.fen;
  }
}
