// The book's own compact position: twelve piece boards, a key and a flags
// word. The pair (key, flags) names a position in the book's index, so the
// key updates of make_move are part of the file format.
#pragma once

#include <cstdint>

// Bit 0 of the flags word; bits 1-10 are the engine's pflg bits of the same
// names (board/position.h); bits 26-31 hold the square of a pawn that has
// just made a two-square step.
constexpr uint32_t F_stm = 0x1;
constexpr int BOOK_EP_SHIFT = 26;
constexpr uint32_t BOOK_EP_MASK = 0x3Fu << BOOK_EP_SHIFT;

// Board order inside book_pos.boards, per colour: king, queen, rook,
// bishop, knight, pawns (black's six follow white's).
enum : int { BK_KING = 0, BK_QUEEN, BK_ROOK, BK_BISHOP, BK_KNIGHT, BK_PAWN };

struct book_pos {
  uint64_t key;
  uint64_t boards[12];
  uint32_t flags;
};

// Board of a piece class (0 pawn .. 5 king) of a colour (0 white, 1 black).
constexpr int book_board_index(uint32_t colour, int cls) { return int(colour) * 6 + 5 - cls; }
inline uint32_t book_stm(const book_pos* p) { return p->flags & F_stm; }
inline int book_ep_square(const book_pos* p) { return int((p->flags & BOOK_EP_MASK) >> BOOK_EP_SHIFT); }
uint64_t book_occupied(const book_pos* p);
uint64_t book_side_pieces(const book_pos* p, uint32_t colour);

void book_compute_key(book_pos* p);
void book_init_pos(book_pos* p);
void book_clear_square(book_pos* p, int sq);
void book_put_piece(book_pos* p, int sq, int cls, int black);

// Plays a move given as coordinate text ("e2e4", "e7e8Q"); 0, or -1 with the
// position unchanged. Tests no legality: callers give it game moves.
int make_move(book_pos* p, const char* text);
int update_cap_hashkey(book_pos* p, int sq);
int update_promotion_hashkey(book_pos* p, int from, int to, char letter);

// Piece class of a promotion letter, English or Polish, either case; -1 else.
int c2fig(char letter);

// Candidate from-squares of the side to move for a target square t.
uint64_t book_bishops_to(const book_pos* p, int t);
uint64_t book_rooks_to(const book_pos* p, int t);
uint64_t book_queens_to(const book_pos* p, int t);
uint64_t book_knights_to(const book_pos* p, int t);
uint64_t book_own_king(const book_pos* p);
uint64_t book_pawn_captures_to(const book_pos* p, int t);
uint64_t book_pawn_pushes_to(const book_pos* p, int t);
uint64_t rank_file_mask(char c);
int book_pop_square(uint64_t* b);
int book_is_pinned(book_pos* p, int from, int to);

// 1 when a piece of the colour attacks the square.
int book_square_attacked(const book_pos* p, int sq, uint32_t by);
// 1 when the side to move may play from-to (promotion the letter, 0 for
// none) by the rules of chess, castling rights from the flags word.
int book_move_legal(const book_pos* p, int from, int to, char promotion);

void print_book_pos(const book_pos* p);
