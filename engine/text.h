// Text forms of moves and positions: the protocol's coordinate text, the
// fixed-width debug text with Polish piece letters (S knight, G bishop,
// W rook, H queen, K king), variation lines, the short FEN line of the logs
// and the debugging dumps of the position and of one ply.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/position.h"

// Minimum sizes of the caller's buffers. Every writer formats with snprintf
// bounded by these sizes (or by the size passed in), never beyond.
constexpr size_t MOVE_TEXT_MAX = 16;           // move2coord, move2str
constexpr size_t NUMBERED_MOVE_TEXT_MAX = 32;  // numbered_move2str
constexpr size_t FEN_TEXT_MAX = 128;           // pos2fen
constexpr size_t PV_TEXT_MAX = 1024;           // pv2str (room for a full row)
constexpr size_t BOARD_TEXT_MAX = 512;         // pos2str, bitboard2str
constexpr size_t DUMP_TEXT_MAX = 8192;         // pos_dump2str

// "a8", "b8", ... "h1" in square order (0 = a8 ... 63 = h1).
extern const char* const square_names[64];

// The protocol's coordinate text of a move ("e2e4", "e7e8q", "e1g1",
// "0000"), written over out; returns out.
char* move2coord(uint32_t move, char* out);

// The debug text: eight characters wide (from square, then to square),
// except the null move and the variation end markers.
char* move2str(uint32_t move, char* out);

// Adds 1 to *counter and writes "%2u(%2u) " (counter, kind) followed by the
// move's debug text; the marker sub-codes are spelt out in full here.
char* numbered_move2str(uint32_t move, char* out, uint32_t* counter);

// "PV@depth|stm=..|score=..|pv= m1 m2 ..." from a root variation: up to the
// first 0 word, at most depth + 3 words and at most line_len words. The
// caller passes row 1 of the variation table from column 1.
char* pv2str(char* out, size_t size, int32_t score, const position* pos, uint32_t depth,
             const uint32_t* line, size_t line_len);

// Placement, side to move and " - - " (no castling, en passant or counters).
char* pos2fen(char* out, const position* pos);

// 8 x 8 diagram with Polish letters, White upper case. A square occupied in
// brd but in no piece board is logged as fatal and gives -1.
int pos2str(char* out, size_t size, const position* pos);

// A board drawn as seen from Black (rank 1 on top, files h to a).
char* bitboard2str(char* out, size_t size, bitboard b);

// Per-ply lines, the FEN line, the diagram and the fields of the position.
// -1 when the diagram cannot be drawn.
int pos_dump2str(char* out, size_t size, const position* pos);

// The dump of the live position to the error log and to standard output.
void dump_position();

// Text pages of the ply dumps: blocks of text (lines ending in '\n') laid
// side by side, left to right, PAGE_GAP blanks apart, in rows of blocks down
// an 80-column page. A block that would pass the right edge, or whose first
// character is ';' (not drawn), starts a new row below the tallest block of
// the row before.
constexpr int PAGE_COLS = 80;
constexpr int PAGE_ROWS = 64;
constexpr int PAGE_GAP = 2;
struct text_page {
  char cell[PAGE_ROWS][PAGE_COLS];
  int top;     // first line of the current row of blocks
  int col;     // first free column in that row
  int height;  // lines of the row's tallest block
};

// Width (longest line) and height (lines; a last line without '\n' counts)
// of a block as drawn, a leading ';' left out.
void text_block_size(const char* block, int* width, int* height);
// An empty page: all blanks, the first row of blocks at the top.
void page_clear(text_page* page);
// Draws the block at the next place; -1, with the page unchanged, when it
// does not fit on the page.
int page_put_block(text_page* page, const char* block);
// The used lines of the page, trailing blanks cut, each ending in '\n'; -1
// when out is too small (out then holds as much as fits).
int page_text(const text_page* page, char* out, size_t size);

constexpr size_t PLY_DUMP_TEXT_MAX = size_t(PAGE_ROWS) * (PAGE_COLS + 1) + 1;

// One ply on a page: the ply, the keys, the material, the move that led to
// it and the move made from it, the diagram, coverbrd, bindbrd and brd.
// -1 for a ply outside the records, a diagram that cannot be drawn or a
// buffer that is too small.
int ply_dump_short(char* out, size_t size, const position* pos, uint32_t ply);
// The short dump, then per colour the ply's attack and pawn-push maps and
// the squares from which that colour's king would be checked.
int ply_dump_full(char* out, size_t size, const position* pos, uint32_t ply);
