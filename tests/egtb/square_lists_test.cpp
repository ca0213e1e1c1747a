// Square lists, piece counts and the find call-back the kit reads them by.
#include <gtest/gtest.h>

#include "egtb/egtb.h"
#include "tests/support/fixtures.h"

namespace {

// Goes from a square's name to the engine's number and then to the kit's. The two count ranks from
// opposite ends: e2 is 52 for the engine and 12 for the kit.
int kit(const char* name) { return egtb_kit_square[sq(name)]; }

TEST(SquareLists, KitSquaresNumberFromA1) {
  EXPECT_EQ(kit("a1"), 0);
  EXPECT_EQ(kit("b1"), 1);
  EXPECT_EQ(kit("h1"), 7);
  EXPECT_EQ(kit("a8"), 56);
  EXPECT_EQ(kit("h8"), 63);
  // Eight squares for each rank below plus the file: 8 * 1 + 4 = 12.
  EXPECT_EQ(kit("e2"), 12);
  EXPECT_EQ(kit("a2"), 8);
}

TEST(SquareLists, ClassesInOrderHighestEngineSquareFirst) {
  position* pos = setup_fen("4k3/8/8/8/8/8/P3P3/1N2K3 w - - 0 1");
  int32_t *white, *black;
  tb_counters counts;
  egtb_build_lists(&white, &black, counts, pos);
  // e2 is engine square 52, a2 is 48: e2 comes first.
  const int32_t want_white[] = {tb_list_entry(kit("e1"), TB_KING), tb_list_entry(12, TB_PAWN), tb_list_entry(8, TB_PAWN),
                                tb_list_entry(1, TB_KNIGHT), -1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(white[i], want_white[i]) << i;
  EXPECT_EQ(black[0], tb_list_entry(kit("e8"), TB_KING));
  EXPECT_EQ(black[1], -1);
  // Five counts for White, then five for Black, each in the order pawn, knight, bishop, rook,
  // queen. Kings are listed but not counted.
  const int want_counts[10] = {2, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(counts[i], want_counts[i]) << i;
  // The low 16 bits name the class and the square lies above them, so men of one class share this
  // half whatever their square.
  EXPECT_EQ(white[1] & 0xFFFF, 0xFFFF);
  EXPECT_EQ(white[3] & 0xFFFF, 0xFFFE);
  EXPECT_EQ(white[0] & 0xFFFF, 0xFFFA);
}

TEST(SquareLists, EveryClassOfBothColours) {
  position* pos = setup_fen("qrbnk3/p7/8/8/8/8/7P/4KNBR w - - 0 1");
  int32_t *white, *black;
  tb_counters counts;
  egtb_build_lists(&white, &black, counts, pos);
  const int want_counts[10] = {1, 1, 1, 1, 0, 1, 1, 1, 1, 1};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(counts[i], want_counts[i]) << i;
  const int32_t want_black[] = {tb_list_entry(kit("e8"), TB_KING), tb_list_entry(kit("a7"), TB_PAWN),
                                tb_list_entry(kit("d8"), TB_KNIGHT), tb_list_entry(kit("c8"), TB_BISHOP),
                                tb_list_entry(kit("b8"), TB_ROOK), tb_list_entry(kit("a8"), TB_QUEEN), -1};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(black[i], want_black[i]) << i;
  // White has no queen, so the end mark follows the rook directly: king, pawn, knight, bishop and
  // rook fill 0 to 4. An absent class leaves no gap.
  EXPECT_EQ(white[5], -1);
}

// Each call returns the first remaining square of the class and zeroes that entry, so repeated
// calls walk through the men of a class. The list is used up by reading and must be built again
// for another pass.
TEST(SquareLists, FindPieceHandsOutEachEntryOnce) {
  position* pos = setup_fen("4k3/8/8/8/8/8/P3P3/1N2K3 w - - 0 1");
  int32_t *white, *black;
  tb_counters counts;
  egtb_build_lists(&white, &black, counts, pos);
  EXPECT_EQ(egtb_find_piece(white, TB_PAWN), 12);
  EXPECT_EQ(white[1], 0);
  EXPECT_EQ(egtb_find_piece(white, TB_PAWN), 8);
  // Both pawns are gone, so the answer is 0. That is also the number of a1, so the result alone
  // does not tell "none left" from a man on a1; the counts do.
  EXPECT_EQ(egtb_find_piece(white, TB_PAWN), 0);
  EXPECT_EQ(egtb_find_piece(white, TB_QUEEN), 0);
  EXPECT_EQ(egtb_find_piece(white, TB_KNIGHT), 1);
  // The king is not among the men it hands out.
  EXPECT_EQ(egtb_find_piece(white, TB_KING), 0);
  // The refused call above left the king's entry in place. This one returns its square and clears
  // it.
  EXPECT_EQ(egtb_find_king(white), kit("e1"));
  EXPECT_EQ(white[0], 0);
}

TEST(SquareLists, PawnOnA1SquareIsNotTakenForAHandedOutEntry) {
  // Kit square 0 gives entry 0xFFFF for a pawn, which is not the cleared 0.
  int32_t list[] = {tb_list_entry(4, TB_KING), tb_list_entry(0, TB_PAWN), tb_list_entry(9, TB_PAWN), -1};
  // This 0 is the real square a1: the entry is cleared, and the next call moves on to 9.
  EXPECT_EQ(egtb_find_piece(list, TB_PAWN), 0);
  EXPECT_EQ(list[1], 0);
  EXPECT_EQ(egtb_find_piece(list, TB_PAWN), 9);
}

TEST(SquareLists, PawnListsFromBoards) {
  int32_t *white, *black;
  tb_counters counts;
  // Takes bitboards instead of a position, kings before pawns and White before Black. The order of
  // squares inside a set does not matter: a2 is named first, yet e2 leads the list.
  egtb_build_pawn_lists(&white, &black, counts, bb({"e1"}), bb({"e8"}), bb({"a2", "e2"}), bb({"d7"}));
  const int want_counts[10] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(counts[i], want_counts[i]) << i;
  EXPECT_EQ(white[0], tb_list_entry(kit("e1"), TB_KING));
  EXPECT_EQ(white[1], tb_list_entry(12, TB_PAWN));
  EXPECT_EQ(white[2], tb_list_entry(8, TB_PAWN));
  EXPECT_EQ(white[3], -1);
  EXPECT_EQ(black[1], tb_list_entry(kit("d7"), TB_PAWN));
  EXPECT_EQ(black[2], -1);

  // The two kinds of list are kept apart.
  int32_t *w2, *b2;
  // Building from a position must not overwrite pawn lists still in use, so white[1] has to keep
  // its pawn on e2.
  egtb_build_lists(&w2, &b2, counts, setup_fen("4k3/8/8/8/8/8/8/4K2R w - - 0 1"));
  EXPECT_NE(w2, white);
  EXPECT_EQ(white[1], tb_list_entry(12, TB_PAWN));
}

TEST(SquareLists, CrowdedBoardStaysInsideTheList) {
  position* pos = setup_fen(START_FEN);
  int32_t *white, *black;
  tb_counters counts;
  egtb_build_lists(&white, &black, counts, pos);
  EXPECT_EQ(counts[0], 8);
  // Queens are the last class, so a count of 1 for each side shows that counting reaches the end
  // of the classes on a full board.
  EXPECT_EQ(counts[4], 1);
  EXPECT_EQ(counts[9], 1);
  // The last slot must hold the end mark even with 16 men a side, or a scan for an absent class
  // would run past the array.
  EXPECT_EQ(white[TB_LIST_SIZE - 1], -1);
  EXPECT_EQ(black[TB_LIST_SIZE - 1], -1);
}

TEST(SquareLists, IntAbs) {
  EXPECT_EQ(int_abs(-5), 5);
  EXPECT_EQ(int_abs(7), 7);
  EXPECT_EQ(int_abs(0), 0);
}

}  // namespace
