/*
 * Checks the texts the engine makes of squares, moves, lines of play, positions and bitboards,
 * comparing them character by character, padding included. Moves are built as words from a kind,
 * two squares and a side, then turned into a coordinate text and a debug text; the numbered and
 * line-of-play texts contain the same debug spelling. Positions are set up from FEN, and some
 * tests then change fields by hand to get a known figure or a contradiction. Short buffers and
 * refused positions are tried too. The last test moves the log directory for the whole process and
 * has to set it again before it ends.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/move.h"
#include "engine/logs.h"
#include "engine/text.h"
#include "tests/support/fixtures.h"

namespace {

// The side defaults to White, so a move of Black's must name BLK. Castling, null move and marker
// words are built directly, as they need no named squares.
move_word mv(uint32_t kind, const char* from, const char* to, uint32_t side = WHT) {
  return make_move_word(kind, sq(from), sq(to), side);
}

// One word and its two expected texts. An ordinary move's debug text is eight characters wide,
// blanks included, which keeps moves aligned in a line of play.
struct move_case {
  move_word move;
  const char* coord;
  const char* debug;
};

}  // namespace

// Squares count along each rank from a8, and a rank down adds 8: e1 is 7 * 8 + 4 = 60. The loop
// checks that sq() is the exact inverse of the table.
TEST(Text, SquareNamesRunFromA8ToH1) {
  EXPECT_STREQ(square_names[0], "a8");
  EXPECT_STREQ(square_names[7], "h8");
  EXPECT_STREQ(square_names[8], "a7");
  EXPECT_STREQ(square_names[60], "e1");
  EXPECT_STREQ(square_names[63], "h1");
  for (int s = 0; s < 64; ++s) EXPECT_EQ(sq(square_names[s]), s) << s;
}

TEST(Text, MoveTextsTable) {
  // In the debug text the first column is the piece letter, blank for a pawn, then '-' marks a
  // quiet move and ':' a capture, and a promotion piece follows the target square. The coordinate
  // text shows no capture, and it writes the promotion pieces H, W, G, S as q, r, b, n. Words that
  // are not moves on the board all give "0000".
  const move_case cases[] = {
      {mv(P_MOVE, "e2", "e4"), "e2e4", " e2-e4  "},
      {mv(S_MOVE, "g8", "f6", BLK), "g8f6", "Sg8-f6  "},
      {mv(G_MOVE, "c1", "g5"), "c1g5", "Gc1-g5  "},
      {mv(W_MOVE, "a1", "d1"), "a1d1", "Wa1-d1  "},
      {mv(H_MOVE, "d8", "h4", BLK), "d8h4", "Hd8-h4  "},
      {mv(K_MOVE, "e1", "f2"), "e1f2", "Ke1-f2  "},
      {mv(PXS, "e4", "f5"), "e4f5", " e4:f5  "},
      {mv(PXP_EP, "e5", "d6"), "e5d6", " e5:d6  "},
      {mv(PXP_EP, "d4", "e3", BLK), "d4e3", " d4:e3  "},
      {mv(SXW, "g1", "f3"), "g1f3", "Sg1:f3  "},
      {mv(GXP, "b5", "c6"), "b5c6", "Gb5:c6  "},
      {mv(WXH, "a1", "a8"), "a1a8", "Wa1:a8  "},
      {mv(HXS, "d1", "d7"), "d1d7", "Hd1:d7  "},
      {mv(KXP, "e8", "d7", BLK), "e8d7", "Ke8:d7  "},
      // promotions to each piece, quiet and capturing
      {mv(P_PROM_H, "e7", "e8"), "e7e8q", " e7-e8H "},
      {mv(P_PROM_W, "e7", "e8"), "e7e8r", " e7-e8W "},
      {mv(P_PROM_G, "a2", "a1", BLK), "a2a1b", " a2-a1G "},
      {mv(P_PROM_S, "h7", "h8"), "h7h8n", " h7-h8S "},
      {mv(PXH_PROM_H, "b7", "a8"), "b7a8q", " b7:a8H "},
      {mv(PXW_PROM_W, "b7", "c8"), "b7c8r", " b7:c8W "},
      {mv(PXG_PROM_G, "g2", "f1", BLK), "g2f1b", " g2:f1G "},
      {mv(PXS_PROM_S, "g7", "h8"), "g7h8n", " g7:h8S "},
      {mv(PXS_PROM_H, "g7", "h8"), "g7h8q", " g7:h8H "},
      {mv(PXH_PROM_S, "b2", "c1", BLK), "b2c1n", " b2:c1S "},
      // castling words carry no squares; only the side bit decides
      {make_move_word(CASTLE_00, 0, 0, WHT), "e1g1", "0 - 0   "},
      {make_move_word(CASTLE_00, 0, 0, BLK), "e8g8", "0 - 0   "},
      {make_move_word(CASTLE_000, 0, 0, WHT), "e1c1", "0-0-0   "},
      {make_move_word(CASTLE_000, 0, 0, BLK), "e8c8", "0-0-0   "},
      {make_move_word(CASTLE_00, 17, 33, WHT), "e1g1", "0 - 0   "},
      // no move, null move and the variation end markers
      {0, "0000", "  BRAK  "},
      {make_move_word(NULL_MOVE, 0, 0, BLK), "0000", "NULL MOVE"},
      {MARK_HT, "0000", "HT"},
      {MARK_NM, "0000", "NM"},
      {0x3f, "0000", "HT"},  // sub-codes 0..3 all read as HT here
      {0x7f, "0000", "HT"},
      {0xff, "0000", "HT"},
      {make_move_word(MARK_SUB, 4, 0, WHT), "0000", "DS"},
      {make_move_word(MARK_SUB, 5, 0, WHT), "0000", "??"},
  };
  for (const move_case& c : cases) {
    char coord[MOVE_TEXT_MAX], debug[MOVE_TEXT_MAX];
    EXPECT_STREQ(move2coord(c.move, coord), c.coord) << std::hex << c.move;
    EXPECT_STREQ(move2str(c.move, debug), c.debug) << std::hex << c.move;
  }
}

TEST(Text, FlagAndOrderingBitsDoNotChangeTheTexts) {
  // The texts may depend on kind, squares and side only. Code that compares or prints the whole
  // word without masking these extra bits fails here.
  move_word m = mv(PXH_PROM_S, "b7", "a8") | MV_TACTICAL | MV_CHECK | (0xabu << 24);
  char coord[MOVE_TEXT_MAX], debug[MOVE_TEXT_MAX];
  EXPECT_STREQ(move2coord(m, coord), "b7a8n");
  EXPECT_STREQ(move2str(m, debug), " b7:a8S ");
}

TEST(Text, NumberedMovesCountAndSpellOutMarkerCodes) {
  uint32_t counter = 0;
  char out[NUMBERED_MOVE_TEXT_MAX];
  // The counter belongs to the caller and is raised before printing, so 0 gives number 1. The
  // figure in brackets is the move's kind.
  EXPECT_STREQ(numbered_move2str(mv(P_MOVE, "e2", "e4"), out, &counter), " 1(54)  e2-e4  ");
  EXPECT_STREQ(numbered_move2str(mv(SXP, "f3", "e5"), out, &counter), " 2(27) Sf3:e5  ");
  // The same word that move2str writes as HT gets its own name here.
  EXPECT_STREQ(numbered_move2str(0x3f, out, &counter), " 3(63) RP");
  EXPECT_EQ(counter, 3u);

  // The low six bits hold the kind, 63 for these sub-coded markers, and the sub-code stands above
  // them: 0x7f is 63 + 1 * 64, sub-code 1, written BT0.
  const std::pair<uint32_t, const char*> codes[] = {
      {0x7f, "BT0"}, {0xbf, "BT1"}, {0xff, "BT2"}, {make_move_word(MARK_SUB, 4, 0, 0), "DS"},
      {make_move_word(MARK_SUB, 63, 0, 0), "??"}, {MARK_HT, "HT"}, {MARK_NM, "NM"}};
  for (auto [word, text] : codes) {
    // Starting each row at 9 makes the number 10, which fills the two columns that a single digit
    // pads with a blank.
    counter = 9;
    std::string expect = std::string("10(") + std::to_string(move_kind_of(word)) + ") " + text;
    EXPECT_EQ(numbered_move2str(word, out, &counter), expect) << std::hex << word;
  }
}

TEST(Text, PvLineStopsAtZeroWordAndAtDepthPlusThree) {
  position* pos = setup_fen(START_FEN);
  char out[PV_TEXT_MAX];
  uint32_t empty[4] = {0, 0, 0, 0};
  EXPECT_STREQ(pv2str(out, sizeof out, 12, pos, 5, empty, 4), "PV@5|stm=0|score=12|pv=");

  // The marker is printed and does not end the walk. The zero word does, so the knight move behind
  // it must not appear.
  uint32_t line[8] = {mv(P_MOVE, "e2", "e4"), mv(P_MOVE, "e7", "e5", BLK), MARK_NM, 0,
                      mv(S_MOVE, "g1", "f3")};
  EXPECT_STREQ(pv2str(out, sizeof out, -40, pos, 5, line, 8),
               "PV@5|stm=0|score=-40|pv=  e2-e4    e7-e5   NM");

  // Depth 1 allows four words even when the line goes on.
  uint32_t longer[8];
  for (uint32_t& w : longer) w = mv(K_MOVE, "e1", "e2");
  EXPECT_STREQ(pv2str(out, sizeof out, 0, pos, 1, longer, 8),
               "PV@1|stm=0|score=0|pv= Ke1-e2   Ke1-e2   Ke1-e2   Ke1-e2  ");
  // The row length bounds the walk when no zero word comes.
  EXPECT_STREQ(pv2str(out, sizeof out, 0, pos, 20, longer, 2),
               "PV@20|stm=0|score=0|pv= Ke1-e2   Ke1-e2  ");
}

TEST(Text, PvLineIsCutAtTheBufferNotBeyond) {
  position* pos = setup_fen(START_FEN);
  uint32_t line[4] = {mv(P_MOVE, "e2", "e4"), mv(P_MOVE, "e7", "e5", BLK), 0, 0};
  char out[32];
  // The function is told 20 bytes of a 32-byte array. An overrun would therefore land in the
  // array's own tail and change the 'X' at index 20, the first byte out of bounds; index 19 holds
  // the terminator.
  std::memset(out, 'X', sizeof out);
  pv2str(out, 20, 0, pos, 5, line, 4);
  EXPECT_EQ(std::strlen(out), 19u);
  EXPECT_EQ(out[20], 'X');
}

TEST(Text, Pos2FenWritesPlacementSideAndTwoDashes) {
  char out[FEN_TEXT_MAX];
  EXPECT_STREQ(pos2fen(out, setup_fen(START_FEN)),
               "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - ");
  // The en passant square here and the castling rights in the next case are both written as
  // dashes, and no move counters follow. The text thus cannot bring back the full state of a
  // position.
  EXPECT_STREQ(pos2fen(out, setup_fen("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1")),
               "4k3/8/8/3pP3/8/8/8/4K3 w - - ");
  EXPECT_STREQ(pos2fen(out, setup_fen("r3k2r/1b4bq/8/8/8/8/7B/R3K2R b KQkq - 0 1")),
               "r3k2r/1b4bq/8/8/8/8/7B/R3K2R b - - ");
}

// Capitals are White's pieces, small letters Black's, and rank 8 is on top, the reverse of the
// bitboard drawing.
TEST(Text, DiagramUsesPolishLetters) {
  position* pos = setup_fen(START_FEN);
  char out[BOARD_TEXT_MAX];
  ASSERT_EQ(pos2str(out, sizeof out, pos), 0);
  EXPECT_STREQ(out,
               "  +-----------------+\n"
               "8 | w s g h k g s w |\n"
               "7 | p p p p p p p p |\n"
               "6 | . . . . . . . . |\n"
               "5 | . . . . . . . . |\n"
               "4 | . . . . . . . . |\n"
               "3 | . . . . . . . . |\n"
               "2 | P P P P P P P P |\n"
               "1 | W S G H K G S W |\n"
               "  +-----------------+\n"
               "    a b c d e f g h\n");
}

TEST(Text, BitboardIsDrawnFromBlacksSide) {
  char out[BOARD_TEXT_MAX];
  // With the h-file on the left and rank 1 on top, e8 comes out fourth from the left in the bottom
  // row.
  bitboard2str(out, sizeof out, bb({"a1", "h1", "e8"}));
  EXPECT_STREQ(out,
               "1 x . . . . . . x\n"
               "2 . . . . . . . .\n"
               "3 . . . . . . . .\n"
               "4 . . . . . . . .\n"
               "5 . . . . . . . .\n"
               "6 . . . . . . . .\n"
               "7 . . . . . . . .\n"
               "8 . . . x . . . .\n"
               "  h g f e d c b a\n");
}

TEST(Text, DumpShowsPliesFenDiagramAndFields) {
  position* pos = setup_fen("4k3/8/8/8/8/8/8/R3K3 b - - 0 1");
  // Values set by hand, so that the ply line can be checked together with its column padding.
  pos->ply[1].ntr = 7;
  pos->ply[1].exmod = -12;
  pos->ply[1].incheck = 1;
  static char out[DUMP_TEXT_MAX];
  ASSERT_EQ(pos_dump2str(out, sizeof out, pos), 0);
  std::string dump(out);
  EXPECT_NE(dump.find("+ ntr=  7 exmod= -12 \n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("4k3/8/8/8/8/8/8/R3K3 b - - \n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("1 | W . . . K . . . |\n"), std::string::npos) << dump;
  // White's rook counts as plus 900 although Black is to move: the figure is not turned round for
  // the side to move.
  EXPECT_NE(dump.find("material=900, crntply=1, pflg="), std::string::npos) << dump;
  // The dump writes bitboards as decimal numbers, as std::to_string does.
  EXPECT_NE(dump.find("brdK[0]=" + std::to_string(pos->brdK[0]) + ", brdK[1]=" +
                      std::to_string(pos->brdK[1]) + "\n"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("brdW[0]=" + std::to_string(bb({"a1"})) + ", brdW[1]=0\n"),
            std::string::npos)
      << dump;
}

TEST(Text, DiagramRefusesAnOccupiedSquareWithoutPiece) {
  // The refusal is logged: keep err.1 out of the working directory.
  char dir[] = "/tmp/tarvish-text-XXXXXX";
  // mkdtemp writes the directory's name over the X's, so dir has to be a writable array and not a
  // pointer to a literal.
  ASSERT_NE(mkdtemp(dir), nullptr);
  ASSERT_EQ(set_log_dir(dir), 0);
  position* pos = setup_fen(START_FEN);
  // e4 is now marked occupied while no piece stands there, a contradiction the diagram has no
  // letter for.
  pos->brd |= bb({"e4"});
  char out[BOARD_TEXT_MAX];
  EXPECT_EQ(pos2str(out, sizeof out, pos), -1);
  // A refusal leaves an empty text and no half-drawn board; the dump, which contains the diagram,
  // has to fail with it.
  EXPECT_STREQ(out, "");
  static char dump[DUMP_TEXT_MAX];
  EXPECT_EQ(pos_dump2str(dump, sizeof dump, pos), -1);

  std::string err_path = std::string(dir) + "/err.1";
  FILE* f = std::fopen(err_path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buf[512] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  EXPECT_NE(std::string(buf, n).find("Fatal error in 'logs.c' (pos2str())\n"), std::string::npos);
  // rmdir removes only an empty directory, so the log file goes first.
  std::remove(err_path.c_str());
  rmdir(dir);
  // The setting outlives this test; left alone, later tests in the process would log into a
  // directory that is gone.
  set_log_dir(".");
}
