/*
 * Models a chess position as twelve bitboards, a key over the piece placement and a flags word,
 * and makes, checks and prints moves on it. A position starts in book_init_pos; make_move then
 * changes boards, key and flags together. It tests only the form of the text and that a piece
 * stands on the from square, so the rules of chess have to be checked beforehand with
 * book_move_legal. The book_..._to functions take the side to move from flags, and code asking
 * about the other side switches that bit first. Square 0 is a8 and 63 is h1, so White's pawns move
 * towards lower numbers.
 */
#include "book/book_position.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "board/keys.h"
#include "board/tables.h"
#include "engine/logs.h"

namespace {

inline uint64_t sq_bit(int s) { return uint64_t{1} << s; }
inline uint64_t Z(uint32_t colour, int cls, int sq) { return zobrist_keys[zobrist_index(colour, uint32_t(cls), sq)]; }

// Row 0 is rank 8: "e2" gives 4 + 8 * 6 = 52 and "e4" gives 4 + 8 * 4 = 36. The characters must
// already be in range.
int square_of(char f, char r) { return (f - 'a') + 8 * ('8' - r); }

// Class of the piece on a square (looking at both colours, pawn first), -1 when empty.
int class_on(const book_pos* p, int sq) {
  for (int cls = 0; cls < 6; ++cls)
    if ((p->boards[book_board_index(0, cls)] | p->boards[book_board_index(1, cls)]) & sq_bit(sq)) return cls;
  return -1;
}

// First occupied square from t along (dr, df), or -1 at the edge.
int first_on_ray(uint64_t occ, int t, int dr, int df) {
  // Row and file are stepped separately so that a ray ends at the edge instead of wrapping onto
  // the next row.
  int r = row_of(t) + dr, f = file_of(t) + df;
  while (r >= 0 && r < 8 && f >= 0 && f < 8) {
    int s = make_square(r, f);
    if (occ & sq_bit(s)) return s;
    r += dr;
    f += df;
  }
  return -1;
}

constexpr int DIAG_DIRS[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
constexpr int LINE_DIRS[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// Looks outward from t and keeps the first piece on each ray when it belongs to own_kind, which
// finds the sliders that reach t without generating their moves. The rays start one step away, so
// it makes no difference whether t itself is occupied.
uint64_t slider_to(const book_pos* p, int t, const int (*dirs)[2], int ndirs, uint64_t own_kind) {
  uint64_t occ = book_occupied(p), found = 0;
  for (int d = 0; d < ndirs; ++d) {
    int s = first_on_ray(occ, t, dirs[d][0], dirs[d][1]);
    if (s >= 0 && (own_kind & sq_bit(s))) found |= sq_bit(s);
  }
  return found;
}

uint64_t own_board(const book_pos* p, int cls) { return p->boards[book_board_index(book_stm(p), cls)]; }

}  // namespace

uint64_t book_occupied(const book_pos* p) {
  uint64_t occ = 0;
  for (uint64_t b : p->boards) occ |= b;
  return occ;
}

uint64_t book_side_pieces(const book_pos* p, uint32_t colour) {
  uint64_t occ = 0;
  for (int i = 0; i < 6; ++i) occ |= p->boards[colour * 6 + i];
  return occ;
}

// Covers piece placement only; side to move, castling and en passant live in flags, which is why
// the index is searched by key and flags together. After a promotion or an en passant capture the
// key kept by make_move differs from what this would compute, so it must not be used to refresh a
// key in mid-game.
void book_compute_key(book_pos* p) {
  uint64_t k = 0;
  for (uint32_t c = 0; c < 2; ++c)
    for (int cls = 0; cls < 6; ++cls)
      for (uint64_t b = p->boards[book_board_index(c, cls)]; b; b &= b - 1) k ^= Z(c, cls, std::countr_zero(b));
  p->key = k;
}

void book_init_pos(book_pos* p) {
  // Zeroed flags mean White to move, no king or rook moved yet and no en passant pawn.
  std::memset(p, 0, sizeof *p);
  constexpr int back[8] = {3, 1, 2, 4, 5, 2, 1, 3};  // a..h: rook knight bishop queen king ...
  for (int f = 0; f < 8; ++f) {
    book_put_piece(p, SQ_A1 + f, back[f], 0);
    book_put_piece(p, SQ_A1 - 8 + f, 0, 0);
    book_put_piece(p, SQ_A8 + f, back[f], 1);
    book_put_piece(p, SQ_A8 + 8 + f, 0, 1);
  }
  book_compute_key(p);
}

void book_clear_square(book_pos* p, int sq) {
  for (uint64_t& b : p->boards) b &= ~sq_bit(sq);
}

// Neither clears the square first nor touches the key; both are left to the caller. A class
// outside 0 to 5 is ignored, which make_move relies on when a promotion letter is unknown.
void book_put_piece(book_pos* p, int sq, int cls, int black) {
  if (cls < 0 || cls > 5) return;
  p->boards[book_board_index(black ? 1 : 0, cls)] |= sq_bit(sq);
}

// Each promotion piece has two accepted letters in either case, for example 'Q' and 'H' for class
// 4. The set must match is_promotion_letter.
int c2fig(char letter) {
  switch (letter) {
    case 'B': case 'G': case 'b': case 'g': return 2;
    case 'H': case 'Q': case 'h': case 'q': return 4;
    case 'N': case 'S': case 'n': case 's': return 1;
    case 'R': case 'W': case 'r': case 'w': return 3;
    default: log_error("c2fig() 01\n", 1); return -1;
  }
}

int update_cap_hashkey(book_pos* p, int sq) {
  uint32_t o = book_stm(p) ^ 1;
  // Stops before class 5: a king is never captured, so a king on the square ends in the error
  // below.
  for (int cls = 0; cls < 5; ++cls) {
    if (p->boards[book_board_index(o, cls)] & sq_bit(sq)) {
      p->key ^= Z(o, cls, sq);
      return 0;
    }
  }
  log_error(o ? "update_cap_hashkey() 01\n" : "update_cap_hashkey() 02\n", 1);
  return -1;
}

// The promoted piece's term is taken at the from square: the keys already
// stored in book files rest on this.
int update_promotion_hashkey(book_pos* p, int from, int /*to*/, char letter) {
  int b = c2fig(letter);
  if (b < 0) {
    log_error("update_promotion_hashkey() 01\n", 1);
    return -1;
  }
  uint32_t s = book_stm(p);
  p->key ^= Z(s, 0, from) ^ Z(s, b, from);
  return 0;
}

// The text is four square characters, then '\0' or a promotion letter. The checks stop at the
// first bad character, so a shorter string is not read past its end. On -1 the position is as it
// was before the call.
int make_move(book_pos* p, const char* text) {
  if (text[0] < 'a' || text[0] > 'h') { log_error("make_move() 01\n", 1); return -1; }
  if (text[1] < '1' || text[1] > '8') { log_error("make_move() 02\n", 1); return -1; }
  if (text[2] < 'a' || text[2] > 'h') { log_error("make_move() 03\n", 1); return -1; }
  if (text[3] < '1' || text[3] > '8') { log_error("make_move() 04\n", 1); return -1; }
  const int from = square_of(text[0], text[1]);
  const int to = square_of(text[2], text[3]);
  const bool promotion = text[4] != '\0';

  const book_pos saved = *p;
  const int k = class_on(p, from);
  if (k < 0) { log_error("make_move() 05\n", 1); return -1; }
  const uint32_t s = book_stm(p), o = s ^ 1;
  const bool opponent_on_to = (book_side_pieces(p, o) & sq_bit(to)) != 0;
  int r = 0;

  auto move_piece = [&](int cls) {
    book_clear_square(p, from);
    book_clear_square(p, to);
    book_put_piece(p, to, cls, int(s));
  };

  // Castling is recognised by the king's squares alone and handled apart, because two pieces move
  // and both need their key terms swapped.
  if (k == 5 && ((s == 0 && from == SQ_E1 && (to == SQ_G1 || to == SQ_C1)) ||
                 (s == 1 && from == SQ_E8 && (to == SQ_G8 || to == SQ_C8)))) {
    int rook_from, rook_to;
    uint32_t set;
    if (to == SQ_G1) { rook_from = SQ_H1; rook_to = SQ_F1; set = F_Ke1 | W_00 | F_Wh1; }
    else if (to == SQ_C1) { rook_from = SQ_A1; rook_to = SQ_D1; set = F_Ke1 | W_000 | F_Wa1; }
    else if (to == SQ_G8) { rook_from = SQ_H8; rook_to = SQ_F8; set = F_Ke8 | B_00 | F_Wh8; }
    else { rook_from = SQ_A8; rook_to = SQ_D8; set = F_Ke8 | B_000 | F_Wa8; }
    p->key ^= Z(s, 5, from) ^ Z(s, 5, to) ^ Z(s, 3, rook_from) ^ Z(s, 3, rook_to);
    book_clear_square(p, from);
    book_clear_square(p, to);
    book_clear_square(p, rook_from);
    book_clear_square(p, rook_to);
    book_put_piece(p, to, 5, int(s));
    book_put_piece(p, rook_to, 3, int(s));
    p->flags = ((p->flags & ~BOOK_EP_MASK) | set) ^ F_stm;
    return 0;
  }

  if (k != 0) {
    p->flags &= ~BOOK_EP_MASK;
    p->key ^= Z(s, k, from) ^ Z(s, k, to);
    // Has to come before move_piece, which empties the target square and with it the only trace of
    // what was captured.
    if (opponent_on_to) r = update_cap_hashkey(p, to);
    move_piece(k);
    if (k == 5) p->flags |= s == 0 ? F_Ke1 : F_Ke8;
    if (k == 3) {
      if (s == 0 && from == SQ_A1) p->flags |= F_Wa1;
      if (s == 0 && from == SQ_H1) p->flags |= F_Wh1;
      if (s == 1 && from == SQ_A8) p->flags |= F_Wa8;
      if (s == 1 && from == SQ_H8) p->flags |= F_Wh8;
    }
  } else if (promotion) {
    p->flags &= ~BOOK_EP_MASK;
    if (opponent_on_to) r = update_cap_hashkey(p, to) + update_promotion_hashkey(p, from, to, text[4]);
    else r = update_promotion_hashkey(p, from, to, text[4]);
    book_clear_square(p, from);
    book_clear_square(p, to);
    // With an unknown letter nothing is put here, and the negative r restores the saved position
    // below.
    book_put_piece(p, to, c2fig(text[4]), int(s));
  } else if (opponent_on_to) {
    p->flags &= ~BOOK_EP_MASK;
    r = update_cap_hashkey(p, to);
    p->key ^= Z(s, 0, from) ^ Z(s, 0, to);
    move_piece(0);
  } else if (file_of(from) != file_of(to)) {
    // En passant; the last two terms index the class by the side s, so for
    // Black they are white-knight terms. Stored keys depend on it.
    const int e = book_ep_square(p);
    // For White the from and to terms each occur twice and cancel, so the key changes only by the
    // captured pawn's term Z(o, 0, e).
    p->key ^= Z(o, 0, e) ^ Z(s, 0, from) ^ Z(s, 0, to) ^ Z(0, int(s), to) ^ Z(0, int(s), from);
    book_clear_square(p, e);
    move_piece(0);
    p->flags &= ~BOOK_EP_MASK;
  } else {
    p->flags &= ~BOOK_EP_MASK;
    // Stores the square the pawn lands on, not the one it skipped: e2e4 goes from 52 to 36 and
    // stores 36. This happens even when no enemy pawn could capture it, so the flags differ from
    // those of the same placement reached by single steps.
    if (from - to == 16 || to - from == 16) p->flags |= uint32_t(to) << BOOK_EP_SHIFT;
    p->key ^= Z(s, 0, from) ^ Z(s, 0, to);
    move_piece(0);
  }
  // Flipped last, since the key helpers above read the side to move from flags.
  p->flags ^= F_stm;

  if (r < 0) {
    *p = saved;
    log_error("make_move() 50\n", 1);
    return -1;
  }
  return 0;
}

uint64_t book_bishops_to(const book_pos* p, int t) { return slider_to(p, t, DIAG_DIRS, 4, own_board(p, 2)); }
uint64_t book_rooks_to(const book_pos* p, int t) { return slider_to(p, t, LINE_DIRS, 4, own_board(p, 3)); }
uint64_t book_queens_to(const book_pos* p, int t) {
  uint64_t q = own_board(p, 4);
  return slider_to(p, t, DIAG_DIRS, 4, q) | slider_to(p, t, LINE_DIRS, 4, q);
}
uint64_t book_knights_to(const book_pos* p, int t) { return knight_attacks[t] & own_board(p, 1); }
uint64_t book_own_king(const book_pos* p) { return own_board(p, 5); }

// Gives the squares a capturing pawn would come from, whether or not one stands there; the caller
// masks them with the pawns. For White and d5 (27) these are c4 (34) and e4 (36). The file tests
// prevent wrapping round the board.
uint64_t book_pawn_captures_to(const book_pos* p, int t) {
  uint64_t b = 0;
  const int f = file_of(t);
  if (book_stm(p) == 0) {
    if (f > 0 && t + 7 < 64) b |= sq_bit(t + 7);
    if (f < 7 && t + 9 < 64) b |= sq_bit(t + 9);
  } else {
    if (f < 7 && t - 7 >= 0) b |= sq_bit(t - 7);
    if (f > 0 && t - 9 >= 0) b |= sq_bit(t - 9);
  }
  return b;
}

// Looks back from t: for White and e4 (36), a pawn on e3 (44) is returned if there is one,
// otherwise e2 (52). That second square is only a candidate: neither a pawn on it, nor the start
// row, nor an empty square between is tested.
uint64_t book_pawn_pushes_to(const book_pos* p, int t) {
  const int step = book_stm(p) == 0 ? 8 : -8;
  const int one = t + step, two = t + 2 * step;
  if (one < 0 || one > 63) return 0;
  if (own_board(p, 0) & sq_bit(one)) return sq_bit(one);
  if (two < 0 || two > 63) return 0;
  return sq_bit(two);
}

uint64_t rank_file_mask(char c) {
  if (c >= '1' && c <= '8') return uint64_t{0xFF} << (8 * ('8' - c));
  if (c >= 'a' && c <= 'h') return uint64_t{0x0101010101010101} << (c - 'a');
  return 0;
}

// Returns 0 for an empty set, which is also the number of a8, so callers must test for empty
// before calling.
int book_pop_square(uint64_t* b) {
  if (*b == 0) return 0;
  int s = std::countr_zero(*b);
  *b &= *b - 1;
  return s;
}

// Returns -1 when moving from this square to the other would expose the mover's king to a slider,
// else 0. With the king on e1, a rook on e2 and an enemy rook on e8, e2 to e5 gives 0 because it
// stays on the line, and e2 to d2 gives -1.
int book_is_pinned(book_pos* p, int from, int to) {
  uint64_t kings = book_own_king(p);
  const int k = kings ? std::countr_zero(kings) : 0;
  // Another piece between king and from already shields the king, so from is free to leave.
  if (line_segment[k][from] & ~(sq_bit(k) | sq_bit(from)) & book_occupied(p)) return 0;
  uint64_t keep;
  bool straight;
  switch (square_relation[k][from]) {
    case REL_RANK: keep = rank_mask[from]; straight = true; break;
    case REL_FILE: keep = file_mask[from]; straight = true; break;
    case REL_DIAG_A1H8: keep = diag_a1h8_mask[from]; straight = false; break;
    case REL_DIAG_A8H1: keep = diag_a8h1_mask[from]; straight = false; break;
    default: return 0;
  }
  // The slider functions look for pieces of the side to move, so the side is switched for the
  // lookup and switched back straight after.
  p->flags ^= F_stm;
  uint64_t attackers = straight ? book_rooks_to(p, from) | book_queens_to(p, from)
                                : book_bishops_to(p, from) | book_queens_to(p, from);
  p->flags ^= F_stm;
  // Drops sliders that hit from along a line not shared with the king. Towards the king the first
  // piece met is the king itself, so what is left stands on the far side.
  attackers &= keep;
  if (!attackers) return 0;
  const int pinner = std::countr_zero(attackers);
  return (full_line[from][pinner] & sq_bit(to)) ? 0 : -1;
}

// Works on a copy with the side set to by, leaving p untouched. The square may be empty or hold
// any piece.
int book_square_attacked(const book_pos* p, int sq, uint32_t by) {
  book_pos q = *p;
  q.flags = (q.flags & ~F_stm) | by;
  const uint64_t found = book_knights_to(&q, sq) | book_bishops_to(&q, sq) | book_rooks_to(&q, sq) |
                         book_queens_to(&q, sq) | (king_attacks[sq] & own_board(&q, 5)) |
                         (book_pawn_captures_to(&q, sq) & own_board(&q, 0));
  return found ? 1 : 0;
}

namespace {

// The test for '\0' is needed because strchr also finds the string's terminator.
bool is_promotion_letter(char c) { return c && std::strchr("BGbgHQhqNSnsRWrw", c); }

// King and rook on their squares, rights kept, the squares between empty,
// the king not in check and not crossing an attacked square.
bool castling_allowed(const book_pos* p, int from, int to) {
  const uint32_t s = book_stm(p), o = s ^ 1;
  const int home = s == 0 ? SQ_E1 : SQ_E8;
  if (from != home || (to != home + 2 && to != home - 2)) return false;
  const bool king_side = to == home + 2;
  const int rook_sq = king_side ? home + 3 : home - 4;
  const uint32_t moved = (s == 0 ? F_Ke1 : F_Ke8) | (s == 0 ? (king_side ? F_Wh1 : F_Wa1) : (king_side ? F_Wh8 : F_Wa8));
  if (p->flags & moved) return false;
  // A rook captured at home sets no moved flag, so its presence is tested as well.
  if (!(own_board(p, 3) & sq_bit(rook_sq))) return false;
  // On the queen's side this includes the b-file square, which must be empty but, unlike the
  // king's own squares, may be attacked.
  if (line_segment[home][rook_sq] & ~(sq_bit(home) | sq_bit(rook_sq)) & book_occupied(p)) return false;
  const int step = king_side ? 1 : -1;
  // The king's way is blocked behind it by the rook it crosses, so the squares
  // can be tested before the move.
  return !book_square_attacked(p, home, o) && !book_square_attacked(p, home + step, o) &&
         !book_square_attacked(p, to, o);
}

}  // namespace

int book_move_legal(const book_pos* p, int from, int to, char promotion) {
  if (from < 0 || from > 63 || to < 0 || to > 63 || from == to) return 0;
  const uint32_t s = book_stm(p), o = s ^ 1;
  const uint64_t own = book_side_pieces(p, s), opp = book_side_pieces(p, o), occ = own | opp;
  if (!(own & sq_bit(from)) || (own & sq_bit(to))) return 0;
  if (p->boards[book_board_index(o, 5)] & sq_bit(to)) return 0;
  int cls = -1;
  for (int c = 0; c < 6 && cls < 0; ++c)
    if (own_board(p, c) & sq_bit(from)) cls = c;
  const bool between_empty = !(line_segment[from][to] & ~(sq_bit(from) | sq_bit(to)) & occ);
  const uint8_t rel = square_relation[from][to];
  bool castling = false;
  switch (cls) {
    case 0: {
      const int ahead = s == 0 ? -8 : 8;
      const int start_row = s == 0 ? 6 : 1, last_row = s == 0 ? 0 : 7;
      const int df = file_of(to) - file_of(from);
      bool ok = false;
      if (df == 0) {
        // A double step needs both squares empty and the pawn on its start row.
        ok = !(occ & sq_bit(to)) &&
             (to == from + ahead || (to == from + 2 * ahead && row_of(from) == start_row && !(occ & sq_bit(from + ahead))));
      } else if ((df == 1 || df == -1) && to == from + ahead + df) {
        const int ep = book_ep_square(p);
        // The en passant square is that of the pawn to be taken, one step behind the target: for
        // e5 (28) to d6 (19) it must be d5 (27), which is 19 + 8. Zero can stand for none, as no
        // pawn ends a double step on a8.
        ok = (opp & sq_bit(to)) ||
             (ep != 0 && ep == to - ahead && (p->boards[book_board_index(o, 0)] & sq_bit(ep)));
      }
      if (!ok) return 0;
      // A letter is required on the last row and refused anywhere else.
      if ((row_of(to) == last_row) != is_promotion_letter(promotion)) return 0;
      break;
    }
    case 1:
      if (!(knight_attacks[from] & sq_bit(to))) return 0;
      break;
    case 2:
      if (!(rel & (REL_DIAG_A1H8 | REL_DIAG_A8H1)) || !between_empty) return 0;
      break;
    case 3:
      if (!(rel & (REL_RANK | REL_FILE)) || !between_empty) return 0;
      break;
    case 4:
      if (!(rel & (REL_RANK | REL_FILE | REL_DIAG_A1H8 | REL_DIAG_A8H1)) || !between_empty) return 0;
      break;
    case 5:
      if (!(king_attacks[from] & sq_bit(to))) {
        if (!castling_allowed(p, from, to)) return 0;
        castling = true;
      }
      break;
    default: return 0;
  }
  if (cls != 0 && promotion) return 0;
  // castling_allowed has already tested the king's squares for attack.
  if (castling) return 1;
  // The own king must not stand attacked after the move.
  book_pos after = *p;
  book_clear_square(&after, from);
  book_clear_square(&after, to);
  // A diagonal pawn move to a square without an enemy piece is en passant; the taken pawn must go
  // too, since its removal can open a line to the king.
  if (cls == 0 && file_of(from) != file_of(to) && !(opp & sq_bit(to))) book_clear_square(&after, book_ep_square(p));
  book_put_piece(&after, to, cls, int(s));
  // Read from the changed board, so a king move is tested on its new square.
  const uint64_t king = after.boards[book_board_index(s, 5)];
  if (!king) return 0;
  return book_square_attacked(&after, std::countr_zero(king), o) ? 0 : 1;
}

void print_book_pos(const book_pos* p) {
  // Indexed by position in the boards array, White's six in capitals first.
  static const char letters[] = "KHWGSPkhwgsp";
  std::printf("\n  abcdefgh");
  std::printf("\n ----------");
  for (int row = 0; row < 8; ++row) {
    std::printf("\n%d|", 8 - row);
    for (int f = 0; f < 8; ++f) {
      char c = '.';
      for (int i = 0; i < 12; ++i)
        if (p->boards[i] & sq_bit(make_square(row, f))) c = letters[i];
      std::putchar(c);
    }
    std::putchar('|');
  }
  std::printf("\n ----------\n");
  std::printf("%d\n", book_ep_square(p));
  std::printf("hash_key=%X%X  \n", unsigned(p->key >> 32), unsigned(p->key));
  std::printf("B_000 W_000 B_00  W_00   F_Wh8 F_Wh1 F_Wa8 F_Wa1 F_Ke8 F_Ke1 F_stm\n");
  // Runs from bit 10 down to bit 0 to match the heading, with the side to move last. A 1 under a
  // king or rook column means that piece has left its home square.
  for (int bit = 10; bit >= 0; --bit) std::printf("%s", (p->flags >> bit) & 1 ? "  1   " : "  0   ");
  std::printf("\n");
}
