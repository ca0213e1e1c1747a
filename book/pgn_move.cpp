/*
 * Turns one written move into coordinate text. The parser strips annotation suffixes, picks
 * castling, promotion, piece or pawn form from the characters, checks the layout, and collects the
 * pieces that could reach the target. first_legal then settles the from square and write_result
 * overwrites the token. Rejections go through fail, which shares deferred_tag with the parser, so
 * calls must not overlap between threads.
 */
#include "book/pgn_move.h"

#include <bit>
#include <cstring>

#include "engine/logs.h"
#include "engine/text.h"

namespace {

inline bool is_file(char c) { return c >= 'a' && c <= 'h'; }
inline bool is_rank(char c) { return c >= '1' && c <= '8'; }
// Counts from a8 = 0 to h1 = 63: e4 is 4 + 8 * 4 = 36.
inline int square_at(const char* s) { return (s[0] - 'a') + 8 * ('8' - s[1]); }

// Where the current call puts its tag instead of the log, or nullptr.
const char** deferred_tag = nullptr;

char* fail(const char* tag) {
  if (deferred_tag) *deferred_tag = tag;
  else log_error(tag, 1);
  return nullptr;
}

uint64_t piece_finder(const book_pos* p, char piece, int t) {
  switch (piece) {
    case 'N': return book_knights_to(p, t);
    case 'B': return book_bishops_to(p, t);
    case 'R': return book_rooks_to(p, t);
    case 'Q': return book_queens_to(p, t);
    // The parser gets here only with 'K'. The target is not used, so book_move_legal must decide
    // whether the king reaches it.
    default: return book_own_king(p);
  }
}

// The lowest candidate that may legally go to t, or -1. Text that names an
// impossible move must not reach the book: the moves of a record are
// offered in play as they stand.
int first_legal(const book_pos* p, uint64_t candidates, int t, char promotion) {
  // An empty set gives -1. For Nd2 with two knights in reach, one of them pinned, the pinned one
  // is passed over.
  while (candidates) {
    const int from = book_pop_square(&candidates);
    if (book_move_legal(p, from, t, promotion)) return from;
  }
  return -1;
}

char* write_result(char* token, int from, const char* target, char promotion) {
  // Assembled apart because target may point into token: for e4 from e2, writing the from square
  // first would destroy the target. A zero promotion ends the text after four characters.
  char out[6];
  out[0] = square_names[from][0];
  out[1] = square_names[from][1];
  out[2] = target[0];
  out[3] = target[1];
  out[4] = promotion;
  out[5] = 0;
  std::memcpy(token, out, sizeof out);
  return token;
}

}  // namespace

char* parse_pgn_move(book_pos* p, char* s, const char** why) {
  deferred_tag = why;
  // Nine characters and the zero fill the 10-byte buffer; a longer token is cut. Suffixes come off
  // from the end: Qh5+!? loses ?, then !, then +.
  size_t len = strnlen(s, 9);
  s[len] = 0;
  while (len && (s[len - 1] == '!' || s[len - 1] == '?')) s[--len] = 0;
  while (len && s[len - 1] == '+') s[--len] = 0;
  while (len && s[len - 1] == '#') s[--len] = 0;

  const bool white = book_stm(p) == 0;
  const bool short_castle = std::strcmp(s, "O-O") == 0, long_castle = std::strcmp(s, "O-O-O") == 0;
  if (short_castle || long_castle) {
    // Castling is written as the king's two-square move: in square_at's numbering e1 is 60, g1 62
    // and c1 58.
    const int home = white ? SQ_E1 : SQ_E8;
    if (!book_move_legal(p, home, short_castle ? home + 2 : home - 2, 0)) return fail("parse_pgn_move() BIND 01i\n");
    if (short_castle) return std::strcpy(s, white ? "e1g1" : "e8g8");
    return std::strcpy(s, white ? "e1c1" : "e8c8");
  }

  const bool capture = std::strchr(s, 'x') != nullptr;
  const char* last_rank = white ? "8" : "1";

  if (std::strchr(s, '=')) {
    if (capture) {  // exd8=Q
      if (len != 6 || !is_file(s[0]) || s[1] != 'x' || !is_file(s[2]) || s[3] != last_rank[0] || s[4] != '=')
        return fail("parse_pgn_move() BIND 01h\n");
      // The file letter narrows the candidates: exd8=Q keeps only pawns on the e-file.
      const int from = first_legal(p, book_pawn_captures_to(p, square_at(s + 2)) & rank_file_mask(s[0]),
                                   square_at(s + 2), s[5]);
      if (from < 0) return fail("parse_pgn_move() BIND 01h\n");
      return write_result(s, from, s + 2, s[5]);
    }
    if (len != 4 || !is_file(s[0]) || s[1] != last_rank[0] || s[2] != '=')  // e8=Q
      return fail("parse_pgn_move() BIND 01g\n");
    const int from = first_legal(p, book_pawn_pushes_to(p, square_at(s)), square_at(s), s[3]);
    if (from < 0) return fail("parse_pgn_move() BIND 01g\n");
    return write_result(s, from, s, s[3]);
  }

  if (s[0] == 'K' || s[0] == 'Q' || s[0] == 'R' || s[0] == 'B' || s[0] == 'N') {
    // Piece, optional file / rank / square of origin, optional 'x', target.
    const char* tag_plain = capture ? "parse_pgn_move() BIND 01a\n" : "parse_pgn_move() BIND 01d\n";
    const char* tag_from = capture ? "parse_pgn_move() BIND 01b\n" : "parse_pgn_move() BIND 01e\n";
    if (len < 3 || !is_file(s[len - 2]) || !is_rank(s[len - 1])) return fail(tag_plain);
    const char* target = s + len - 2;
    const int t = square_at(target);
    // The length test above keeps this from wrapping below zero. Nbxd2 has length 5, so mid is 2,
    // and dropping the x leaves 1 for the b; in Qh4e1 the 2 are the square h4.
    size_t mid = len - 3;  // characters between piece letter and target
    if (capture) {
      if (mid == 0 || s[len - 3] != 'x') return fail(tag_from);
      --mid;
    }
    uint64_t c = piece_finder(p, s[0], t);
    if (mid == 0) {
      const int from = first_legal(p, c, t, 0);
      if (from < 0) return fail(tag_plain);
      return write_result(s, from, target, 0);
    }
    if (mid == 1 && (is_file(s[1]) || is_rank(s[1]))) c &= rank_file_mask(s[1]);
    else if (mid == 2 && is_file(s[1]) && is_rank(s[2])) c &= uint64_t{1} << square_at(s + 1);
    else return fail(tag_from);
    const int from = first_legal(p, c, t, 0);
    if (from < 0) return fail(tag_from);
    return write_result(s, from, target, 0);
  }

  // Pawn moves; one that reaches the last rank must name its piece.
  if (capture) {  // exd5
    if (len != 4 || !is_file(s[0]) || s[1] != 'x' || !is_file(s[2]) || !is_rank(s[3]) || s[3] == last_rank[0])
      return fail("parse_pgn_move() BIND 01c\n");
    const int from = first_legal(p, book_pawn_captures_to(p, square_at(s + 2)) & rank_file_mask(s[0]), square_at(s + 2), 0);
    if (from < 0) return fail("parse_pgn_move() BIND 01c\n");
    return write_result(s, from, s + 2, 0);
  }
  // Only a bare square such as e4 passes; any leftover character fails the length test.
  if (len != 2 || !is_file(s[0]) || !is_rank(s[1]) || s[1] == last_rank[0]) return fail("parse_pgn_move() BIND 01f\n");
  const int from = first_legal(p, book_pawn_pushes_to(p, square_at(s)) & rank_file_mask(s[0]), square_at(s), 0);
  if (from < 0) return fail("parse_pgn_move() BIND 01f\n");
  return write_result(s, from, s, 0);
}
