// Text pages and the ply dumps laid out on them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/text.h"
#include "movegen/movegen.h"
#include "tests/support/fixtures.h"

namespace {

// The text is copied from the static buffer into the returned string, so an earlier result
// survives the next call. A page too long for PLY_DUMP_TEXT_MAX fails here instead of being
// compared cut.
std::string page_string(const text_page& page) {
  static char out[PLY_DUMP_TEXT_MAX];
  EXPECT_EQ(page_text(&page, out, sizeof out), 0);
  return out;
}

// Blank lines are kept, so index r is row r of the page; the newline that ends the text adds no
// extra line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

TEST(TextPage, BlockSizes) {
  struct size_case {
    const char* block;
    int width, height;
  };
  // A last line without a newline still counts ("x" is 1 by 1), and lines may be empty ("\n\n" is
  // two lines of width 0). A leading ';' is an instruction to the page and is not measured:
  // ";ab\n" is 2 wide.
  const size_case cases[] = {
      {"ab\ncde\n", 3, 2}, {"x", 1, 1}, {"", 0, 0}, {";ab\n", 2, 1}, {"a\n\nbcd", 3, 3}, {"\n\n", 0, 2},
  };
  for (const size_case& c : cases) {
    int w = -1, h = -1;
    text_block_size(c.block, &w, &h);
    EXPECT_EQ(w, c.width) << c.block;
    EXPECT_EQ(h, c.height) << c.block;
  }
}

TEST(TextPage, BlocksSideBySideThenInRowsBelowTheTallest) {
  static text_page page;
  page_clear(&page);
  EXPECT_EQ(page_string(page), "");
  // Blocks stand two blanks apart. This one leaves four columns of its row free, so "c" would
  // still fit at column PAGE_COLS - 2; only its ';' sends it down. Another width could make the
  // edge move it and hide that.
  const std::string wide(PAGE_COLS - 4, 'w');
  ASSERT_EQ(page_put_block(&page, "aa\naa\n"), 0);
  ASSERT_EQ(page_put_block(&page, "b\nb\nb\n"), 0);
  ASSERT_EQ(page_put_block(&page, (wide + "\n").c_str()), 0);  // passes the edge: next row
  ASSERT_EQ(page_put_block(&page, ";c\n"), 0);                 // fits, but ';' asks for a new row
  ASSERT_EQ(page_put_block(&page, "d\n"), 0);
  EXPECT_EQ(page_string(page), "aa  b\naa  b\n    b\n" + wide + "\nc  d\n");
}

TEST(TextPage, BlocksThatDoNotFitLeaveThePageAlone) {
  static text_page page;
  page_clear(&page);
  ASSERT_EQ(page_put_block(&page, "x\n"), 0);
  const std::string before = page_string(page);
  const std::string too_wide(PAGE_COLS + 1, 'w');
  EXPECT_EQ(page_put_block(&page, (too_wide + "\n").c_str()), -1);
  // The empty block has width 0, so it goes beside "x" and stretches the current row to the bottom
  // of the page. The next block would start at column 3 and pass the edge, and no row is left
  // below for it.
  EXPECT_EQ(page_put_block(&page, std::string(PAGE_ROWS, '\n').c_str()), 0);      // the page's full height
  EXPECT_EQ(page_put_block(&page, std::string(PAGE_COLS - 2, 'w').c_str()), -1);  // needs a row below it
  const std::string after = page_string(page);
  // Only the beginning is compared, because the tall empty block was accepted and may have added
  // blank lines after "x".
  EXPECT_EQ(after.substr(0, before.size()), before);
  EXPECT_EQ(after.find('w'), std::string::npos);
  // From an empty page, the refusal that follows can only come from the block's own height, one
  // line over the limit.
  page_clear(&page);
  EXPECT_EQ(page_put_block(&page, std::string(PAGE_ROWS + 1, '\n').c_str()), -1);
  EXPECT_EQ(page_put_block(&page, std::string(PAGE_COLS, 'w').c_str()), 0);  // exactly the width
}

TEST(TextPage, TextIsCutAtTheBuffer) {
  static text_page page;
  page_clear(&page);
  ASSERT_EQ(page_put_block(&page, "abcdef\n"), 0);
  char small[4];
  EXPECT_EQ(page_text(&page, small, sizeof small), -1);
  EXPECT_STREQ(small, "abc");
  // Seven characters and the terminator fill the eight bytes exactly, which is success. The
  // four-byte buffer above gets three characters and a terminator along with the -1.
  char exact[8];
  EXPECT_EQ(page_text(&page, exact, sizeof exact), 0);
  EXPECT_STREQ(exact, "abcdef\n");
}

// The block under the title line that stands alone at its place on the page:
// the title's column, its line and the lines below, as wide as the block.
std::string block_at(const std::vector<std::string>& page, const std::string& title, int lines, int width) {
  for (size_t r = 0; r < page.size(); ++r) {
    const std::string& l = page[r];
    for (size_t c = l.find(title); c != std::string::npos; c = l.find(title, c + 1)) {
      // The title must stand as a word of its own: "brd" also occurs inside "coverbrd" and
      // "bindbrd", whose blocks would otherwise be taken for it.
      const bool starts = c == 0 || l[c - 1] == ' ';
      const bool ends = c + title.size() == l.size() || l[c + title.size()] == ' ';
      if (!starts || !ends) continue;
      std::string out;
      for (size_t k = r + 1; k <= r + size_t(lines) && k < page.size(); ++k) {
        // A row that ends left of the title's column gives an empty line. Trailing blanks go as
        // well, since they may be only the filling before a neighbouring block.
        std::string part = page[k].size() > c ? page[k].substr(c, size_t(width)) : "";
        while (!part.empty() && part.back() == ' ') part.pop_back();
        out += part + "\n";
      }
      return out;
    }
  }
  // No board text equals this, so a missing title fails the caller's comparison and is named in
  // the message.
  return "(no block " + title + ")";
}

std::string board_text(bitboard b) {
  char out[BOARD_TEXT_MAX];
  return bitboard2str(out, sizeof out, b);
}

// White in check from e5 with the d2 knight pinned by b4; a pawn on a2.
position* checked_position() { return setup_with_maps("4k3/8/8/4r3/1b6/8/P2N4/4K3 w - - 0 1"); }

TEST(PlyDump, ShortFormShowsHeaderDiagramAndTheCheckBoards) {
  position* pos = checked_position();
  // A position set up from a FEN has no move behind it, so one is written into ply 0; the dump of
  // ply 1 shows it as "prev=". Ply 1's own move is expected as BRAK, the text of the zero word.
  pos->ply[0].move = make_move_word(W_MOVE, sq("e7"), sq("e5"), BLK);
  static char out[PLY_DUMP_TEXT_MAX];
  ASSERT_EQ(ply_dump_short(out, sizeof out, pos, 1), 0);
  const std::vector<std::string> page = lines_of(out);
  for (const std::string& l : page) EXPECT_LE(l.size(), size_t(PAGE_COLS)) << l;
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page[0].rfind("ply=1 crntply=1", 0), 0u) << out;
  EXPECT_EQ(page[1].rfind("hk1=" + std::to_string(pos->hk1), 0), 0u) << out;
  EXPECT_NE(std::string(out).find("prev=We7-e5  "), std::string::npos) << out;
  EXPECT_NE(std::string(out).find("move=  BRAK  "), std::string::npos) << out;
  EXPECT_NE(std::string(out).find("5 | . . . . w . . . |"), std::string::npos) << out;
  // The checking rook's square and the squares between it and the king on e1.
  EXPECT_EQ(block_at(page, "coverbrd", 9, 17), board_text(bb({"e5", "e4", "e3", "e2"}))) << out;
  EXPECT_EQ(block_at(page, "bindbrd", 9, 17), board_text(bb({"d2"}))) << out;
  EXPECT_EQ(block_at(page, "brd", 9, 17), board_text(pos->brd)) << out;
  EXPECT_EQ(std::string(out).find("atkBC"), std::string::npos);
}

TEST(PlyDump, FullFormAddsTheMapsOfBothColours) {
  position* pos = checked_position();
  const ply_state& ps = pos->ply[1];
  static char out[PLY_DUMP_TEXT_MAX];
  ASSERT_EQ(ply_dump_full(out, sizeof out, pos, 1), 0);
  const std::vector<std::string> page = lines_of(out);
  for (const std::string& l : page) EXPECT_LE(l.size(), size_t(PAGE_COLS)) << l;
  EXPECT_EQ(block_at(page, "coverbrd", 9, 17), board_text(bb({"e5", "e4", "e3", "e2"}))) << out;
  // White's only pawn, on a2, has its single step in movP1 and its double step in movP2. Both are
  // expected although White is in check, so these maps are not narrowed to replies to the check.
  EXPECT_EQ(block_at(page, "movP1[0]", 9, 17), board_text(bb({"a3"}))) << out;
  EXPECT_EQ(block_at(page, "movP2[0]", 9, 17), board_text(bb({"a4"}))) << out;
  EXPECT_EQ(block_at(page, "movP1[1]", 9, 17), board_text(0)) << out;
  for (uint32_t c = WHT; c <= BLK; ++c)
    EXPECT_EQ(block_at(page, "atkBC[" + std::to_string(c) + "]", 9, 17), board_text(ps.btbat.atkBC[c]))
        << out;
  // White's king: the record the check state filled for it.
  EXPECT_EQ(block_at(page, "brdchkAll[0]", 9, 17), board_text(ps.TrgtK.brdchkAll)) << out;
  // Black's king on e8: pawn squares d7 f7, knight squares, rank 8, the
  // e-file up to the e5 rook and both diagonals.
  const bitboard black_king = bb({"a8", "b8", "c8", "d8", "f8", "g8", "h8", "c7", "d7", "e7", "f7",
                                  "g7", "c6", "d6", "e6", "f6", "g6", "b5", "e5", "h5", "a4"});
  EXPECT_EQ(block_at(page, "brdchkAll[1]", 9, 17), board_text(black_king)) << out;
  // Each colour's maps start a row of their own.
  for (const char* first : {"atkBC[0]", "atkBC[1]"})
    for (const std::string& l : page) {
      // The title is first looked for anywhere in the line; rfind from position 0 then matches
      // only at column 0, where a new row begins.
      if (l.find(first) != std::string::npos) {
        EXPECT_EQ(l.rfind(first, 0), 0u) << l;
      }
    }
}

// PLY_RECORDS is the first index past the records, and its refusal leaves an empty text. A short
// buffer also returns -1 but keeps what fits: 63 characters and the terminator.
TEST(PlyDump, RefusesPliesOutsideTheRecordsAndShortBuffers) {
  position* pos = checked_position();
  static char out[PLY_DUMP_TEXT_MAX];
  EXPECT_EQ(ply_dump_short(out, sizeof out, pos, PLY_RECORDS), -1);
  EXPECT_STREQ(out, "");
  char small[64];
  EXPECT_EQ(ply_dump_full(small, sizeof small, pos, 1), -1);
  EXPECT_EQ(std::string(small).size(), sizeof small - 1);
}

}  // namespace
