// Perft: list, make, recurse, unmake.
#include "movegen/perft.h"

#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "board/castling_rights.h"
#include "engine/text.h"
#include "movegen/movegen.h"

namespace {

// Keeps the first fault only: a null record or one already filled is left as it is. A fault deep
// in the tree is noted before the recursion unwinds, so an outer level that then fails its own
// check cannot overwrite it.
void note_fault(perft_fault* fault, const char* fen, move_word m, const char* stage, const char* what) {
  if (!fault || fault->found) return;
  fault->found = 1;
  fault->stage = stage;
  fault->what = what;
  std::snprintf(fault->fen, sizeof fault->fen, "%s", fen);
  char text[MOVE_TEXT_MAX];
  std::snprintf(fault->move, sizeof fault->move, "%s", move2coord(m, text));
}

// The position head before each make, to compare after the unmake.
unsigned char saved_heads[PLY_RECORDS][POSITION_HEAD_BYTES];

// Declared ahead because count and count_move call each other.
uint64_t count(position* pos, int depth, uint32_t flags, perft_fault* fault);

// Makes the move, counts below it and unmakes it; with PERFT_CHECK the
// position is checked after both and must come back unchanged.
uint64_t count_move(position* pos, move_word m, int depth, uint32_t flags, perft_fault* fault) {
  const uint32_t kind = move_kind_of(m);
  if (!(flags & PERFT_CHECK)) {
    make_table[kind](m, pos);
    const uint64_t leaves = count(pos, depth - 1, flags, fault);
    unmake_table[kind](m, pos);
    return leaves;
  }
  // The ply number, the FEN and the head are taken before the make. After it they would describe
  // the new position, and the comparison below could look in the wrong slot.
  const uint32_t ply = pos->crntply;
  char fen[128];
  perft_fen(pos, fen, sizeof fen);
  std::memcpy(saved_heads[ply], pos, POSITION_HEAD_BYTES);
  make_table[kind](m, pos);
  uint64_t leaves = 0;
  // A position that fails here is not searched further, but the move is still unmade below so that
  // the levels above can unwind.
  if (const char* what = check_position_invariants(pos)) {
    note_fault(fault, fen, m, "make", what);
  } else {
    leaves = count(pos, depth - 1, flags, fault);
  }
  unmake_table[kind](m, pos);
  const char* what = check_position_invariants(pos);
  // The bytes are compared only when the invariants hold, so a more specific message is kept. This
  // catches an unmake that leaves a consistent but different position.
  if (!what && std::memcmp(saved_heads[ply], pos, POSITION_HEAD_BYTES) != 0) what = "position not restored";
  if (what) note_fault(fault, fen, m, "unmake", what);
  return leaves;
}

uint64_t count(position* pos, int depth, uint32_t flags, perft_fault* fault) {
  if (depth <= 0) return 1;
  // Each legal move would give one leaf at depth 0, so their number is the result. The moves of
  // this ply are then neither made nor checked, even with PERFT_CHECK.
  if (depth == 1 && (flags & PERFT_BULK)) return uint64_t(legal_moves(pos, nullptr, 0));
  move_word moves[LEGAL_MOVES_MAX];
  const int n = legal_moves(pos, moves, LEGAL_MOVES_MAX);
  uint64_t leaves = 0;
  // The bulk call gets a count with capacity 0, so n is not taken to be within the capacity; the
  // second bound keeps the reads inside the array.
  for (int i = 0; i < n && i < LEGAL_MOVES_MAX; ++i) {
    leaves += count_move(pos, moves[i], depth, flags, fault);
    if (fault && fault->found) return leaves;
  }
  return leaves;
}

}  // namespace

const char* perft_unplayable(const position* pos) {
  // Two original pieces and eight promoted pawns make ten at most. build_side_attacks stores one
  // entry per piece and asserts the same limit.
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t cls = KNIGHT; cls <= QUEEN; ++cls)
      if (popcount(piece_board(pos, cls)[c]) > 10) return "more than 10 pieces of one kind and colour";
  const uint32_t s = pos->stm, o = 1 - s;
  // The king of o must be on the board. Attacks are looked up from its square outward: a slider,
  // knight or king attacks k exactly when the same piece standing on k would attack it.
  const int k = lsb(pos->brdK[o]);
  const bitboard diag = bishop_attacks_of(pos, k), straight = rook_attacks_of(pos, k);
  // The squares a pawn of s attacks k from, as if k held a pawn of o. Not
  // pawn_attacks_by_side: it is empty on the rank where o's pawns never
  // stand, which is the king's home rank.
  const bitboard pawn_checkers = o == WHT ? pawn_attacks_w[k] : pawn_attacks_b[k];
  if ((diag & (pos->brdG[s] | pos->brdH[s])) || (straight & (pos->brdW[s] | pos->brdH[s])) ||
      (knight_attacks[k] & pos->brdS[s]) || (pawn_checkers & pos->brdP[s]) ||
      (king_attacks[k] & pos->brdK[s]))
    return "the side not to move is in check";
  return nullptr;
}

uint64_t perft(position* pos, int depth, uint32_t flags, perft_fault* fault) {
  if (fault) fault->found = 0;
  // Zero here means the depth was refused, but a tree cut short by mate can also count zero, so
  // the result alone does not tell them apart.
  if (depth > PERFT_MAX_DEPTH) return 0;
  return count(pos, depth, flags, fault);
}

uint64_t perft_divide(position* pos, int depth, uint32_t flags, perft_fault* fault,
                      void (*report)(move_word m, uint64_t leaves, void* ctx), void* ctx) {
  if (fault) fault->found = 0;
  // Depth 0 or less has no root moves to split and gives 1 through perft; too great a depth gives
  // 0. In neither case is report called.
  if (depth < 1 || depth > PERFT_MAX_DEPTH) return perft(pos, depth, flags, fault);
  move_word moves[LEGAL_MOVES_MAX];
  const int n = legal_moves(pos, moves, LEGAL_MOVES_MAX);
  uint64_t total = 0;
  for (int i = 0; i < n && i < LEGAL_MOVES_MAX; ++i) {
    const uint64_t leaves = count_move(pos, moves[i], depth, flags, fault);
    // The move that met the fault is neither reported nor added to the total.
    if (fault && fault->found) return total;
    if (report) report(moves[i], leaves, ctx);
    total += leaves;
  }
  return total;
}

char* perft_fen(const position* pos, char* out, size_t size) {
  static const char letters[6] = {'p', 'n', 'b', 'r', 'q', 'k'};
  char buf[FEN_TEXT_MAX];
  size_t n = 0;
  for (int row = 0; row < 8; ++row) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const bitboard b = bitboard{1} << make_square(row, file);
      char ch = 0;
      for (uint32_t cls = PAWN; cls <= KING && !ch; ++cls)
        for (uint32_t c = 0; c < 2 && !ch; ++c)
          if (piece_board(pos, cls)[c] & b) ch = c == WHT ? char(letters[cls] - 'a' + 'A') : letters[cls];
      // Empty squares are only counted; the run is written before the next piece or at the end of
      // the row. A lone king on e1 gives 4K3.
      if (!ch) {
        ++empty;
        continue;
      }
      if (empty) buf[n++] = char('0' + empty);
      empty = 0;
      buf[n++] = ch;
    }
    if (empty) buf[n++] = char('0' + empty);
    if (row < 7) buf[n++] = '/';
  }
  buf[n++] = ' ';
  buf[n++] = pos->stm == WHT ? 'w' : 'b';
  buf[n++] = ' ';
  const uint32_t rights = castling_rights(pos);
  if (rights & RIGHT_WK) buf[n++] = 'K';
  if (rights & RIGHT_WQ) buf[n++] = 'Q';
  if (rights & RIGHT_BK) buf[n++] = 'k';
  if (rights & RIGHT_BQ) buf[n++] = 'q';
  if (!rights) buf[n++] = '-';
  buf[n++] = ' ';
  // The double step is read from the previous ply's record, so there must be one. After e2-e4, to
  // is 36 and Black is to move, so passed is 44: file e, row 5, written as e3.
  if ((pos->pflg & F_double_push) && pos->crntply > 0) {
    const int to = move_to(pos->ply[pos->crntply - 1].move);
    const int passed = pos->stm == WHT ? to - 8 : to + 8;
    buf[n++] = char('a' + file_of(passed));
    buf[n++] = char('8' - row_of(passed));
  } else {
    buf[n++] = '-';
  }
  buf[n] = '\0';
  std::snprintf(out, size, "%s 0 1", buf);
  return out;
}
