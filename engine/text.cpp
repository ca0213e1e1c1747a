/*
 * Turns moves, positions, bitboards and ply records into text for logs, dumps and move exchange.
 * The longer texts are built through a text_sink, which cuts off at the buffer's end instead of
 * overrunning it, so callers learn of truncation only where a function reports it. Single moves
 * are worded by debug_text or move2coord, both relying on the numeric order of the move kinds. The
 * ply dumps first lay blocks side by side on a cleared text_page, then convert the page to lines.
 */
#include "engine/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "board/move.h"
#include "engine/logs.h"
#include "movegen/attacks.h"

// Indexed by row times 8 plus file, with row 0 being rank 8: e4 is row 4, file 4, so entry 36.
const char* const square_names[64] = {
    "a8", "b8", "c8", "d8", "e8", "f8", "g8", "h8", "a7", "b7", "c7", "d7", "e7", "f7", "g7", "h7",
    "a6", "b6", "c6", "d6", "e6", "f6", "g6", "h6", "a5", "b5", "c5", "d5", "e5", "f5", "g5", "h5",
    "a4", "b4", "c4", "d4", "e4", "f4", "g4", "h4", "a3", "b3", "c3", "d3", "e3", "f3", "g3", "h3",
    "a2", "b2", "c2", "d2", "e2", "f2", "g2", "h2", "a1", "b1", "c1", "d1", "e1", "f1", "g1", "h1",
};

namespace {

// Appends formatted text to a bounded buffer; once full it stays full and
// keeps the terminating NUL in place.
struct text_sink {
  char* out;
  size_t size;
  size_t len;
};

// A size of 0 leaves out untouched, and append then writes nothing either.
text_sink make_sink(char* out, size_t size) {
  if (size) out[0] = '\0';
  return {out, size, 0};
}

__attribute__((format(printf, 2, 3))) void append(text_sink& s, const char* fmt, ...) {
  if (s.len + 1 >= s.size) return;
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(s.out + s.len, s.size - s.len, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  // vsnprintf returns the length the whole text would need, not what it stored. With size 10 and
  // len 7, a 5-character text has room for 2 and the NUL, so len becomes 9 and later calls return
  // at once.
  s.len = size_t(n) < s.size - s.len ? s.len + size_t(n) : s.size - 1;
}

// Colour and class of the piece on sq, from the piece boards.
bool piece_on(const position* pos, int sq, uint32_t* colour, uint32_t* cls) {
  bitboard bit = bitboard{1} << sq;
  for (uint32_t c = WHT; c <= BLK; ++c)
    for (uint32_t k = PAWN; k <= KING; ++k)
      if (piece_board(pos, k)[c] & bit) {
        *colour = c;
        *cls = k;
        return true;
      }
  // An empty square leaves *colour and *cls unset, so callers must test the result before using
  // them.
  return false;
}

// Pawn-capture texts of kinds 1-22: plain captures then the four promotion
// letters per victim.
constexpr const char* pawn_capture_suffix(uint32_t kind) {
  if (kind <= PXP_EP) return "  ";
  // Each victim has a block of four kinds in the order H, W, G, S, so the remainder picks the
  // letter: an offset of 5 gives 1, a W.
  switch ((kind - PXH_PROM_H) % 4) {
    case 0: return "H ";
    case 1: return "W ";
    case 2: return "G ";
    default: return "S ";
  }
}

// Tests the kinds in ascending order, so each <= branch covers just the kinds not taken above it;
// reordering them would pick wrong letters or index outside a table. Texts of board moves are
// padded to 8 characters, which keeps columns aligned.
char* debug_text(uint32_t move, char* out, bool numbered) {
  const uint32_t kind = move_kind_of(move);
  const char* from = square_names[move_from(move)];
  const char* to = square_names[move_to(move)];
  static const char capture_letter[5] = {'S', 'G', 'W', 'H', 'K'};  // kinds 23.. in fives
  static const char quiet_letter[5] = {'S', 'G', 'W', 'H', 'K'};    // kinds 55..59
  static const char promo_letter[4] = {'H', 'W', 'G', 'S'};         // kinds 50..53

  if (kind == NO_MOVE) {
    std::snprintf(out, MOVE_TEXT_MAX, "  %s  ", "BRAK");
  } else if (kind <= PXS_PROM_S) {
    std::snprintf(out, MOVE_TEXT_MAX, " %s:%s%s", from, to, pawn_capture_suffix(kind));
  } else if (kind <= KXP) {
    // Each capturing piece has five kinds, one per victim: kind 34 gives (34 - 23) / 5 = 2, a W.
    std::snprintf(out, MOVE_TEXT_MAX, "%c%s:%s  ", capture_letter[(kind - SXH) / 5], from, to);
  } else if (kind == CASTLE_00) {
    std::snprintf(out, MOVE_TEXT_MAX, "0 - 0   ");
  } else if (kind == CASTLE_000) {
    std::snprintf(out, MOVE_TEXT_MAX, "0-0-0   ");
  } else if (kind <= P_PROM_S) {
    std::snprintf(out, MOVE_TEXT_MAX, " %s-%s%c ", from, to, promo_letter[kind - P_PROM_H]);
  } else if (kind == P_MOVE) {
    std::snprintf(out, MOVE_TEXT_MAX, " %s-%s  ", from, to);
  } else if (kind <= K_MOVE) {
    std::snprintf(out, MOVE_TEXT_MAX, "%c%s-%s  ", quiet_letter[kind - S_MOVE], from, to);
  } else if (kind == NULL_MOVE) {
    std::snprintf(out, MOVE_TEXT_MAX, "NULL MOVE");
  } else if (kind == MARK_HT) {
    std::snprintf(out, MOVE_TEXT_MAX, "HT");
  } else if (kind == MARK_NM) {
    std::snprintf(out, MOVE_TEXT_MAX, "NM");
  } else {
    // MARK_SUB: the sub-code sits in the from field.
    static const char* const plain[5] = {"HT", "HT", "HT", "HT", "DS"};
    static const char* const full[5] = {"RP", "BT0", "BT1", "BT2", "DS"};
    int code = move_from(move);
    // The plain form shows sub-codes 0 to 3 all as HT; the numbered form tells them apart. Codes
    // past 4 never reach the tables.
    const char* text = code > 4 ? "??" : (numbered ? full : plain)[code];
    std::snprintf(out, MOVE_TEXT_MAX, "%s", text);
  }
  return out;
}

}  // namespace

char* move2coord(uint32_t move, char* out) {
  const uint32_t kind = move_kind_of(move);
  // Null moves and the MARK_ kinds are filtered out first, so the lookups below see only playable
  // moves; 0000 is how UCI writes a null move.
  if (kind == NO_MOVE || kind >= NULL_MOVE) {
    std::snprintf(out, MOVE_TEXT_MAX, "0000");
  } else if (kind == CASTLE_00 || kind == CASTLE_000) {
    // Castling words carry no squares.
    bool black = move_side(move);
    std::snprintf(out, MOVE_TEXT_MAX, "%s",
                  kind == CASTLE_00 ? (black ? "e8g8" : "e1g1") : (black ? "e8c8" : "e1c1"));
  } else if (kind_promotes[kind]) {
    static const char letter[5] = {'?', 'n', 'b', 'r', 'q'};  // by promoted class
    std::snprintf(out, MOVE_TEXT_MAX, "%s%s%c", square_names[move_from(move)],
                  square_names[move_to(move)], letter[kind_promoted_class[kind]]);
  } else {
    std::snprintf(out, MOVE_TEXT_MAX, "%s%s", square_names[move_from(move)],
                  square_names[move_to(move)]);
  }
  return out;
}

char* move2str(uint32_t move, char* out) { return debug_text(move, out, false); }

// The counter belongs to the caller and is raised before printing, so a list that starts it at 0
// is numbered from 1. A counter raised to 3 with kind 55 gives a text beginning " 3(55) S".
char* numbered_move2str(uint32_t move, char* out, uint32_t* counter) {
  *counter += 1;
  char text[MOVE_TEXT_MAX];
  debug_text(move, text, true);
  std::snprintf(out, NUMBERED_MOVE_TEXT_MAX, "%2u(%2u) %s", *counter, move_kind_of(move), text);
  return out;
}

char* pv2str(char* out, size_t size, int32_t score, const position* pos, uint32_t depth,
             const uint32_t* line, size_t line_len) {
  text_sink s = make_sink(out, size);
  append(s, "PV@%d|stm=%d|score=%d|pv=", int(depth), int(pos->stm), int(score));
  // Up to three moves beyond the nominal depth are shown, but not past line_len: depth 5 with 64
  // entries gives at most 8. A zero move ends the line earlier.
  size_t limit = size_t(depth) + 3;
  if (limit > line_len) limit = line_len;
  char text[MOVE_TEXT_MAX];
  for (size_t i = 0; i < limit && line[i] != 0; ++i) append(s, " %s", move2str(line[i], text));
  return out;
}

char* pos2fen(char* out, const position* pos) {
  static const char letters[2][6] = {{'P', 'N', 'B', 'R', 'Q', 'K'}, {'p', 'n', 'b', 'r', 'q', 'k'}};
  char scratch[128];
  text_sink s = make_sink(scratch, sizeof scratch);
  int empty = 0;
  for (int sq = 0; sq < 64; ++sq) {
    uint32_t colour, cls;
    if (piece_on(pos, sq, &colour, &cls)) {
      if (empty > 0) append(s, "%d", empty);
      append(s, "%c", letters[colour][cls]);
      empty = 0;
    } else {
      ++empty;
    }
    // A run of empty squares must not cross a rank, so it is written out here even with no piece
    // after it: "5k2" gets its 5 before the k and its 2 at the h-file.
    if (file_of(sq) == 7) {
      if (empty > 0) append(s, "%d", empty);
      empty = 0;
      if (row_of(sq) < 7) append(s, "/");
    }
  }
  append(s, "%s", pos->stm == BLK ? " b" : " w");
  // Castling and en passant are written as '-' whatever the position holds, and the move counters
  // are omitted, so this text cannot restore them.
  append(s, " - - ");
  std::snprintf(out, FEN_TEXT_MAX, "%s", scratch);
  return out;
}

int pos2str(char* out, size_t size, const position* pos) {
  static const char letters[2][6] = {{'P', 'S', 'G', 'W', 'H', 'K'}, {'p', 's', 'g', 'w', 'h', 'k'}};
  text_sink s = make_sink(out, size);
  append(s, "  +-----------------+\n");
  for (int row = 0; row < 8; ++row) {
    append(s, "%d |", 8 - row);
    for (int file = 0; file < 8; ++file) {
      int sq = make_square(row, file);
      char c = '.';
      // A square set in brd but found on no piece board means the two records disagree; the
      // half-drawn text is then cleared and -1 returned.
      if (pos->brd & (bitboard{1} << sq)) {
        uint32_t colour, cls;
        if (!piece_on(pos, sq, &colour, &cls)) {
          log_error("Fatal error in 'logs.c' (pos2str())\n", 1);
          make_sink(out, size);
          return -1;
        }
        c = letters[colour][cls];
      }
      append(s, " %c", c);
    }
    append(s, " |\n");
  }
  append(s, "  +-----------------+\n");
  append(s, "    a b c d e f g h\n");
  return 0;
}

char* bitboard2str(char* out, size_t size, bitboard b) {
  text_sink s = make_sink(out, size);
  // Drawn from h1 at the top left to a8 at the bottom right, so the board appears turned half
  // round compared with pos2str.
  for (int row = 7; row >= 0; --row) {
    append(s, "%d", 8 - row);
    for (int file = 7; file >= 0; --file)
      append(s, " %c", (b >> make_square(row, file)) & 1 ? 'x' : '.');
    append(s, "\n");
  }
  append(s, "  h g f e d c b a\n");
  return out;
}

int pos_dump2str(char* out, size_t size, const position* pos) {
  text_sink s = make_sink(out, size);
  char text[MOVE_TEXT_MAX];
  uint32_t last = pos->crntply < PLY_RECORDS ? pos->crntply : PLY_RECORDS - 1;
  for (uint32_t p = 0; p <= last; ++p) {
    const ply_state& ps = pos->ply[p];
    append(s, "%2u: %6d %s %c ntr=%3u exmod=%4d \n", p, int(ps.see_value), move2str(ps.move, text),
           ps.incheck ? '+' : ' ', ps.ntr, int(ps.exmod));
  }
  char fen[FEN_TEXT_MAX];
  append(s, "%s\n", pos2fen(fen, pos));
  char diagram[BOARD_TEXT_MAX];
  // On failure out still holds the ply lines and the FEN already appended, so callers must go by
  // the return value.
  if (pos2str(diagram, sizeof diagram, pos) != 0) return -1;
  append(s, "%s", diagram);
  append(s, "hk1=%llu, hk2=%u, phk=%u\n", (unsigned long long)pos->hk1, pos->hk2, pos->phk);
  append(s, "material=%d, crntply=%u, pflg=%u\n", int(pos->material), pos->crntply, pos->pflg);
  append(s, "root_material=%d, rootstm=%u, root_move=%d\n", int(pos->root_material), pos->rootstm,
         int(pos->root_move));
  append(s, "all_w_pcs=%d, all_b_pcs=%d, all_w_pawns=%d, all_b_pawns=%d\n", int(pos->all_w_pcs),
         int(pos->all_b_pcs), int(pos->all_w_pawns), int(pos->all_b_pawns));
  append(s, "w_all_nb=%d, b_all_nb=%d, w_all_rq=%d, b_all_rq=%d\n", int(pos->w_all_nb),
         int(pos->b_all_nb), int(pos->w_all_rq), int(pos->b_all_rq));
  struct named_pair {
    const char* name;
    const bitboard* b;
  };
  const named_pair pairs[] = {{"brdK", pos->brdK}, {"brdH", pos->brdH}, {"brdW", pos->brdW},
                              {"brdG", pos->brdG}, {"brdS", pos->brdS}, {"brdP", pos->brdP},
                              {"brdBC", pos->brdBC}};
  for (const named_pair& np : pairs)
    append(s, "%s[0]=%llu, %s[1]=%llu\n", np.name, (unsigned long long)np.b[0], np.name,
           (unsigned long long)np.b[1]);
  append(s, "brd=%llu\n", (unsigned long long)pos->brd);
  append(s, "brd45r=%llu, brd45l=%llu, brd90l=%llu\n", (unsigned long long)pos->brd45r,
         (unsigned long long)pos->brd45l, (unsigned long long)pos->brd90l);
  return 0;
}

void dump_position() {
  static char dump[DUMP_TEXT_MAX];
  if (pos_dump2str(dump, sizeof dump, &the_position) != 0) return;
  log_error(dump, 1);
  std::fputs(dump, stdout);
}

// A leading ';' is a layout mark for page_put_block and takes no space. "ab\ncde" measures 3 by 2:
// the newline counts the first line, the leftover length the second.
void text_block_size(const char* block, int* width, int* height) {
  if (*block == ';') ++block;
  int w = 0, h = 0, len = 0;
  for (const char* c = block; *c; ++c) {
    if (*c == '\n') {
      ++h;
      len = 0;
    } else if (++len > w) {
      w = len;
    }
  }
  if (len > 0) ++h;  // a last line without its newline
  *width = w;
  *height = h;
}

// Must run before the first page_put_block. Unused cells have to be spaces, since page_text trims
// those at the end of a row and prints the rest as they are.
void page_clear(text_page* page) {
  std::memset(page->cell, ' ', sizeof page->cell);
  page->top = page->col = page->height = 0;
}

int page_put_block(text_page* page, const char* block) {
  int w, h;
  text_block_size(block, &w, &h);
  // Works on copies until the block is known to fit, so a refused block leaves the page unchanged.
  int top = page->top, col = page->col, height = page->height;
  // A ';' or lack of width starts a new band below the tallest block of the current one: after
  // blocks 10 and 12 lines high, it starts 12 rows lower. At column 0 the band is still empty and
  // no break is needed.
  if (col > 0 && (block[0] == ';' || col + PAGE_GAP + w > PAGE_COLS)) {
    top += height;
    col = height = 0;
  }
  const int left = col > 0 ? col + PAGE_GAP : 0;
  // The copy loop below writes without testing, so this check must come first; it relies on
  // text_block_size having measured the same text.
  if (left + w > PAGE_COLS || top + h > PAGE_ROWS) return -1;
  if (block[0] == ';') ++block;
  int row = top, x = left;
  for (const char* c = block; *c; ++c) {
    if (*c == '\n') {
      ++row;
      x = left;
    } else {
      page->cell[row][x++] = *c;
    }
  }
  page->top = top;
  page->col = left + w;
  page->height = h > height ? h : height;
  return 0;
}

int page_text(const text_page* page, char* out, size_t size) {
  text_sink s = make_sink(out, size);
  size_t need = 1;  // the terminating NUL
  const int used = page->top + page->height;
  for (int row = 0; row < used; ++row) {
    int n = PAGE_COLS;
    while (n > 0 && page->cell[row][n - 1] == ' ') --n;
    append(s, "%.*s\n", n, page->cell[row]);
    // Counts the bytes the full text needs even once the sink is full: rows of 3 and 5 characters
    // need 1 + 4 + 6 = 11, and a smaller size returns -1 with the text cut short.
    need += size_t(n) + 1;
  }
  return need > size ? -1 : 0;
}

namespace {

// A board under a title line, drawn as bitboard2str draws it.
int put_board(text_page* page, const char* title, bitboard b, bool new_row = false) {
  char board[BOARD_TEXT_MAX];
  char block[BOARD_TEXT_MAX + 32];
  std::snprintf(block, sizeof block, "%s%s\n%s", new_row ? ";" : "", title,
                bitboard2str(board, sizeof board, b));
  return page_put_block(page, block);
}

// The short dump's blocks; -1 when one of them cannot be drawn.
int lay_out_ply(text_page* page, const position* pos, uint32_t ply) {
  // ply must be below PLY_RECORDS, which ply_dump checks. The moves, incheck, btbat, coverbrd and
  // bindbrd come from the ply records; the keys, material, diagram and brd show the position as it
  // stands now, whichever ply is asked for.
  const ply_state& ps = pos->ply[ply];
  char prev[MOVE_TEXT_MAX], move[MOVE_TEXT_MAX];
  move2str(ply > 0 ? pos->ply[ply - 1].move : 0, prev);
  move2str(ps.move, move);
  char header[512];
  std::snprintf(header, sizeof header,
                "ply=%u crntply=%u\nhk1=%llu\nhk2=%u\nphk=%u\nmaterial=%d\nprev=%s\nmove=%s\n"
                "incheck=%u\nbtbat ready=%d\n",
                ply, pos->crntply, (unsigned long long)pos->hk1, pos->hk2, pos->phk, int(pos->material), prev,
                move, ps.incheck, int(ps.btbat.ready));
  char diagram[BOARD_TEXT_MAX];
  if (pos2str(diagram, sizeof diagram, pos) != 0) return -1;
  if (page_put_block(page, header) != 0 || page_put_block(page, diagram) != 0) return -1;
  if (put_board(page, "coverbrd", ps.coverbrd) != 0 || put_board(page, "bindbrd", ps.bindbrd) != 0 ||
      put_board(page, "brd", pos->brd) != 0)
    return -1;
  return 0;
}

int ply_dump(char* out, size_t size, const position* pos, uint32_t ply, bool full) {
  // A failure before page_text is reached therefore leaves an empty string.
  if (size) out[0] = '\0';
  if (ply >= uint32_t(PLY_RECORDS)) return -1;
  text_page page;
  page_clear(&page);
  if (lay_out_ply(&page, pos, ply) != 0) return -1;
  if (full) {
    const btbat_maps& bt = pos->ply[ply].btbat;
    for (uint32_t c = WHT; c <= BLK; ++c) {
      char title[4][24];
      std::snprintf(title[0], sizeof title[0], "atkBC[%u]", c);
      std::snprintf(title[1], sizeof title[1], "movP1[%u]", c);
      std::snprintf(title[2], sizeof title[2], "movP2[%u]", c);
      std::snprintf(title[3], sizeof title[3], "brdchkAll[%u]", c);
      // Checking squares against c's king with the present occupancy.
      trgtk_record tk{};
      fill_trgtk(int(pos->ksq[c]), &tk, c, pos);
      // Only the first board of each colour asks for a new row, so each colour starts its own band
      // and its other three boards follow beside it while the width allows.
      if (put_board(&page, title[0], bt.atkBC[c], true) != 0 ||
          put_board(&page, title[1], bt.movP1[c]) != 0 || put_board(&page, title[2], bt.movP2[c]) != 0 ||
          put_board(&page, title[3], tk.brdchkAll) != 0)
        return -1;
    }
  }
  return page_text(&page, out, size);
}

}  // namespace

int ply_dump_short(char* out, size_t size, const position* pos, uint32_t ply) {
  return ply_dump(out, size, pos, ply, false);
}

int ply_dump_full(char* out, size_t size, const position* pos, uint32_t ply) {
  return ply_dump(out, size, pos, ply, true);
}
