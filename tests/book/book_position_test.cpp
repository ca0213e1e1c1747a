/*
 * Checks the book's own position: its key, its flags, the moves made on it and the searches for
 * pieces that can reach a square. Most tests play or place a position, make one move and compare
 * the key with the terms expected to change, or with a key computed afresh from the boards. For
 * some moves the two differ, and the tests fix the exact terms, because the book finds its records
 * by key. Squares count from a8 = 0 to h1 = 63, and colour 0 is White.
 */
#include <cstring>

#include "book_test_util.h"
#include "tests/support/fixtures.h"

namespace {

// The key term of one piece on one square. Classes run 0 pawn, 1 knight, 2 bishop, 3 rook, 4
// queen, 5 king.
uint64_t Z(uint32_t c, int cls, const char* s) { return zobrist_keys[zobrist_index(c, uint32_t(cls), sq(s))]; }

// The zeroed position has White to move and no flags. Tests that compare keys after adding more
// pieces call book_compute_key again.
book_pos empty_board_with_kings(const char* white_king, const char* black_king) {
  book_pos p{};
  book_put_piece(&p, sq(white_king), 5, 0);
  book_put_piece(&p, sq(black_king), 5, 1);
  book_compute_key(&p);
  return p;
}

// Works on a copy, so the key that make_move kept up to date stays in the caller's position for
// the comparison.
uint64_t scratch_key(book_pos p) {
  book_compute_key(&p);
  return p.key;
}

TEST(BookPosition, InitialKeyIsTheEngineHk1AndFlagsAreZero) {
  book_pos p;
  book_init_pos(&p);
  EXPECT_EQ(p.key, scratch_hk1(setup_fen(START_FEN)));
  EXPECT_EQ(p.flags, 0u);
  EXPECT_EQ(p.boards[book_board_index(0, 5)], bb({"e1"}));
  EXPECT_EQ(p.boards[book_board_index(1, 0)], bb({"a7", "b7", "c7", "d7", "e7", "f7", "g7", "h7"}));
}

TEST(BookPosition, KeyMatchesHk1OfAnyPlacement) {
  const char* fen = "r3k2r/pbppqpb1/1pn3p1/7p/1N2pPn1/1PP4N/PB1P2PP/2QRKR2 w kq - 0 1";
  position* pos = setup_fen(fen);
  book_pos p{};
  int s = 0;
  // FEN lists squares from a8 on, so s needs no correction at a slash. In "r3k2r" the rook goes to
  // 0, the digit moves s to 4, and the king lands on e8.
  for (const char* q = fen; *q && *q != ' '; ++q) {
    if (*q == '/') continue;
    if (*q >= '1' && *q <= '8') { s += *q - '0'; continue; }
    const char* letters = "pnbrqk";
    char lower = char(*q | 0x20);
    // The offset in "pnbrqk" is the piece class, and a lower-case letter makes the colour 1,
    // Black. The lookup relies on the text holding no other letters.
    book_put_piece(&p, s++, int(std::strchr(letters, lower) - letters), *q == lower);
  }
  book_compute_key(&p);
  EXPECT_EQ(p.key, scratch_hk1(pos));
}

TEST(BookPosition, TwoSquareStepsSetTheEnPassantSquare) {
  book_pos p = book_after({"e2e4"});
  // The flags hold the square where the pawn lands, not the one it passes: e4 is 36, e5 is 28. The
  // next move that is not a double step clears it.
  EXPECT_EQ(p.flags, F_stm | (36u << 26));
  ASSERT_EQ(make_move(&p, "e7e5"), 0);
  EXPECT_EQ(p.flags, 28u << 26);
  ASSERT_EQ(make_move(&p, "g1f3"), 0);
  EXPECT_EQ(p.flags, F_stm);
}

TEST(BookPosition, CastlingSetsItsFlagsAndKeepsTheKeyExact) {
  book_pos p = book_after({"e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "g8f6", "e1g1"});
  // Castling sets the flags of both the king and the h1 rook besides W_00. Seven moves were made,
  // so F_stm marks Black to move.
  EXPECT_EQ(p.flags, F_stm | F_Ke1 | F_Wh1 | W_00);
  EXPECT_EQ(p.key, scratch_key(p));
  EXPECT_EQ(p.boards[book_board_index(0, 5)], bb({"g1"}));
  EXPECT_EQ(p.boards[book_board_index(0, 3)], bb({"a1", "f1"}));
}

TEST(BookPosition, KingAndRookMovesSetTheirFlags) {
  book_pos p = book_after({"a2a4", "e7e6", "a1a3", "h7h5", "e2e3", "h8h6", "d1e2", "e8e7"});
  // One flag each for a1a3, h8h6 and e8e7; the pawn and queen moves leave none. After eight moves
  // White is to move, so F_stm is clear.
  EXPECT_EQ(p.flags, F_Wa1 | F_Wh8 | F_Ke8);
  EXPECT_EQ(p.key, scratch_key(p));
}

TEST(BookPosition, WhiteEnPassantChangesTheKeyByTheCapturedPawnOnly) {
  book_pos p = book_after({"e2e4", "a7a6", "e4e5", "d7d5"});
  const uint64_t before = p.key;
  ASSERT_EQ(make_move(&p, "e5d6"), 0);
  // The boards move the pawn from e5 to d6, yet the key changes by the captured pawn's term alone,
  // without the white pawn's two terms.
  EXPECT_EQ(p.key, before ^ Z(1, 0, "d5"));
  EXPECT_EQ(p.boards[book_board_index(0, 0)] & bb({"d6", "e5"}), bb({"d6"}));
  EXPECT_EQ(book_occupied(&p) & bb({"d5"}), 0u);
  EXPECT_EQ(p.flags & BOOK_EP_MASK, 0u);
}

TEST(BookPosition, BlackEnPassantUsesWhiteKnightTerms) {
  book_pos p = book_after({"a2a3", "e7e5", "a3a4", "e5e4", "d2d4"});
  const uint64_t before = p.key;
  ASSERT_EQ(make_move(&p, "e4d3"), 0);
  // The first three terms are the captured pawn and the moving pawn's two squares. The two white
  // knight terms come on top, which is why the key differs from one computed afresh.
  EXPECT_EQ(p.key, before ^ Z(0, 0, "d4") ^ Z(1, 0, "e4") ^ Z(1, 0, "d3") ^ Z(0, 1, "d3") ^ Z(0, 1, "e4"));
  EXPECT_NE(p.key, scratch_key(p));
  EXPECT_EQ(book_occupied(&p) & bb({"d4", "e4", "d3"}), bb({"d3"}));
}

TEST(BookPosition, PromotionTakesThePieceTermAtTheFromSquare) {
  book_pos p = empty_board_with_kings("a1", "h6");
  book_put_piece(&p, sq("e7"), 0, 0);
  book_compute_key(&p);
  const uint64_t before = p.key;
  ASSERT_EQ(make_move(&p, "e7e8q"), 0);
  // The queen stands on e8 in the boards, but its key term is taken at e7, where the pawn came
  // from.
  EXPECT_EQ(p.key, before ^ Z(0, 0, "e7") ^ Z(0, 4, "e7"));
  EXPECT_EQ(p.boards[book_board_index(0, 4)], bb({"e8"}));
  EXPECT_EQ(p.boards[book_board_index(0, 0)], 0u);
}

TEST(BookPosition, CapturePromotionRemovesTheVictim) {
  book_pos p = empty_board_with_kings("a1", "h6");
  book_put_piece(&p, sq("e7"), 0, 0);
  book_put_piece(&p, sq("d8"), 3, 1);
  book_compute_key(&p);
  const uint64_t before = p.key;
  ASSERT_EQ(make_move(&p, "e7d8N"), 0);
  // The captured rook leaves with its term at d8, while the new knight's term is taken at e7 as in
  // a promotion without capture.
  EXPECT_EQ(p.key, before ^ Z(1, 3, "d8") ^ Z(0, 0, "e7") ^ Z(0, 1, "e7"));
  EXPECT_EQ(p.boards[book_board_index(0, 1)], bb({"d8"}));
  EXPECT_EQ(p.boards[book_board_index(1, 3)], 0u);
}

TEST(BookPosition, FailedMovesLeaveThePositionAndLogTheirTag) {
  // Tags 01 to 04 tell which character is off the board: file and rank of the from square, then of
  // the target. e3 is empty, which gives 05, and k is no promotion piece.
  struct {
    const char* move;
    const char* tags;
  } cases[] = {
      {"i2e4", "make_move() 01\n"},
      {"e9e4", "make_move() 02\n"},
      {"e2j4", "make_move() 03\n"},
      {"e2e9", "make_move() 04\n"},
      {"e3e4", "make_move() 05\n"},
      {"d1d8", "update_cap_hashkey() 01\n"},  // takes the black king
      {"e7e8k", "c2fig() 01\n"},
  };
  for (const auto& c : cases) {
    book_dir dir;
    book_pos p = empty_board_with_kings("e1", "d8");
    book_put_piece(&p, sq("d1"), 4, 0);
    book_put_piece(&p, sq("e2"), 0, 0);
    book_put_piece(&p, sq("e7"), 0, 0);
    book_compute_key(&p);
    const book_pos before = p;
    EXPECT_EQ(make_move(&p, c.move), -1) << c.move;
    // The comparison covers boards, key and flags, so a move must not leave anything half done
    // when it fails late, as with a bad promotion letter.
    EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0) << c.move;
    EXPECT_NE(dir.err_log().find(c.tags), std::string::npos) << c.move << "\n" << dir.err_log();
  }
}

TEST(BookPosition, BadPromotionLetterLogsTheWholeChain) {
  book_dir dir;
  book_pos p = empty_board_with_kings("a1", "h6");
  book_put_piece(&p, sq("e7"), 0, 0);
  EXPECT_EQ(make_move(&p, "e7e8x"), -1);
  std::string log = dir.err_log();
  // The inner function logs before its caller. c2fig() 01 is expected twice, so the second search
  // starts at b to find the later one.
  size_t a = log.find("c2fig() 01\n"), b = log.find("update_promotion_hashkey() 01\n"),
         c = log.find("c2fig() 01\n", b), d = log.find("make_move() 50\n");
  ASSERT_NE(d, std::string::npos) << log;
  EXPECT_TRUE(a < b && b < c && c < d) << log;
}

TEST(BookPosition, BlackKingCaptureFailsWithTheSecondTag) {
  book_dir dir;
  book_pos p = empty_board_with_kings("e1", "e8");
  book_put_piece(&p, sq("e4"), 3, 1);
  // Black must be the side to move for the rook to be its own piece; the capture of the white king
  // then logs 02, where that of the black king logs 01.
  p.flags = F_stm;
  EXPECT_EQ(make_move(&p, "e4e1"), -1);
  EXPECT_NE(dir.err_log().find("update_cap_hashkey() 02\n"), std::string::npos);
}

TEST(BookPosition, C2figReadsEnglishAndPolishLetters) {
  book_dir dir;
  const struct {
    char letter;
    int cls;
  } cases[] = {{'B', 2}, {'g', 2}, {'Q', 4}, {'h', 4}, {'S', 1}, {'n', 1}, {'W', 3}, {'r', 3}, {'k', -1}, {'P', -1}};
  // G, H, S and W are the Polish initials of bishop, queen, knight and rook. King and pawn give
  // -1, as no pawn can become one.
  for (const auto& c : cases) EXPECT_EQ(c2fig(c.letter), c.cls) << c.letter;
}

TEST(BookPosition, FindersLookFromTheTargetSquare) {
  book_pos p = book_after({"e2e4", "e7e5", "g1f3", "b8c6"});
  EXPECT_EQ(book_knights_to(&p, sq("g5")), bb({"f3"}));
  EXPECT_EQ(book_bishops_to(&p, sq("c4")), bb({"f1"}));
  EXPECT_EQ(book_bishops_to(&p, sq("b5")), bb({"f1"}));
  EXPECT_EQ(book_queens_to(&p, sq("h5")), 0u);  // the knight on f3 stands between
  EXPECT_EQ(book_queens_to(&p, sq("e2")), bb({"d1"}));
  EXPECT_EQ(book_rooks_to(&p, sq("a3")), 0u);  // first met: a pawn and a knight
  EXPECT_EQ(book_own_king(&p), bb({"e1"}));
  EXPECT_EQ(book_pawn_pushes_to(&p, sq("d4")), bb({"d2"}));
  EXPECT_EQ(book_pawn_pushes_to(&p, sq("d3")), bb({"d2"}));
  // The result is the squares a capturing pawn would come from, whether or not one stands there:
  // c4 is empty here. A caller must intersect it with its own pawns. For a5 only b4 is left, as
  // there is no file beyond a.
  EXPECT_EQ(book_pawn_captures_to(&p, sq("d5")), bb({"c4", "e4"}));
  EXPECT_EQ(book_pawn_captures_to(&p, sq("a5")), bb({"b4"}));
  // The finders serve the side to move, so the same boards now answer for Black.
  p.flags |= F_stm;
  EXPECT_EQ(book_knights_to(&p, sq("d4")), bb({"c6"}));
  EXPECT_EQ(book_pawn_pushes_to(&p, sq("d5")), bb({"d7"}));
  EXPECT_EQ(book_pawn_captures_to(&p, sq("h4")), bb({"g5"}));
  // Rank 3 covers squares 40 to 47, and a file is the same bit in each of the eight bytes.
  EXPECT_EQ(rank_file_mask('3'), uint64_t{0xFF} << 40);
  EXPECT_EQ(rank_file_mask('b'), uint64_t{0x0202020202020202});
  EXPECT_EQ(rank_file_mask('x'), 0u);
  uint64_t empty = 0, two = bb({"c3", "a8"});
  // An empty set gives 0, which is also the number of a8, so a caller must test for empty first.
  // Otherwise the lowest square is taken out and returned.
  EXPECT_EQ(book_pop_square(&empty), 0);
  EXPECT_EQ(book_pop_square(&two), sq("a8"));
  EXPECT_EQ(two, bb({"c3"}));
}

TEST(BookPosition, PinTestFollowsThePinLine) {
  // White king e1, knight e2 pinned by the rook on e8; bishop d2 pinned by
  // the bishop on b4; a rook on e4 may move along the file.
  book_pos p = empty_board_with_kings("e1", "h8");
  book_put_piece(&p, sq("e2"), 1, 0);
  book_put_piece(&p, sq("e8"), 3, 1);
  book_put_piece(&p, sq("d2"), 2, 0);
  book_put_piece(&p, sq("b4"), 2, 1);
  // 0 means the piece may go to the target, -1 that it would leave the line to its king. From e2
  // to c3 the knight would open the e-file to the rook on e8.
  EXPECT_EQ(book_is_pinned(&p, sq("e2"), sq("c3")), -1);
  EXPECT_EQ(book_is_pinned(&p, sq("d2"), sq("c3")), 0);  // along the diagonal
  EXPECT_EQ(book_is_pinned(&p, sq("d2"), sq("e3")), -1);
  EXPECT_EQ(p.flags, 0u);  // side to move restored
  // With the knight gone, the rook placed on e4 is the only piece between e1 and e8, so it may go
  // to e6 but not to a4.
  book_clear_square(&p, sq("e2"));
  book_put_piece(&p, sq("e4"), 3, 0);
  EXPECT_EQ(book_is_pinned(&p, sq("e4"), sq("e6")), 0);
  EXPECT_EQ(book_is_pinned(&p, sq("e4"), sq("a4")), -1);
  book_put_piece(&p, sq("e3"), 1, 0);  // now screened by the knight
  EXPECT_EQ(book_is_pinned(&p, sq("e4"), sq("a4")), 0);
}

}  // namespace
