// Perft: list, make, recurse, unmake.
#include "movegen/perft.h"

#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "engine/text.h"
#include "movegen/movegen.h"
#include "movegen/quiet.h"

namespace {

// Lists the legal moves of the current ply into the ply's own lists and
// returns them one by one; the lists of deeper plies are separate, so the
// recursion does not disturb them.
struct ply_moves {
  const uint64_t* lists[3];
  int counts[3];
};

ply_moves generate(position* pos) {
  ply_state& ps = pos->ply[pos->crntply];
  move_list_block& lb = ps.lists;
  ps.btbat.ready = 0;
  ps.TrgtK.ready = 0;
  build_attack_maps(pos);
  lb.rdCP1 = lb.cntCP1 = lb.rdCP2 = lb.cntCP2 = lb.rdNCP = lb.cntNCP = 0;
  if (compute_check_state(1, pos)) {
    gen_evasions(1, pos);
  } else {
    gen_captures(1, 0, pos);
    gen_quiet_full(pos);
  }
  return {{lb.CP1, lb.CP2, lb.NCP}, {lb.cntCP1, lb.cntCP2, lb.cntNCP}};
}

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
  const uint32_t ply = pos->crntply;
  char fen[128];
  perft_fen(pos, fen, sizeof fen);
  std::memcpy(saved_heads[ply], pos, POSITION_HEAD_BYTES);
  make_table[kind](m, pos);
  uint64_t leaves = 0;
  if (const char* what = check_position_invariants(pos)) {
    note_fault(fault, fen, m, "make", what);
  } else {
    leaves = count(pos, depth - 1, flags, fault);
  }
  unmake_table[kind](m, pos);
  const char* what = check_position_invariants(pos);
  if (!what && std::memcmp(saved_heads[ply], pos, POSITION_HEAD_BYTES) != 0) what = "position not restored";
  if (what) note_fault(fault, fen, m, "unmake", what);
  return leaves;
}

uint64_t count(position* pos, int depth, uint32_t flags, perft_fault* fault) {
  if (depth <= 0) return 1;
  const ply_moves pm = generate(pos);
  const bool bulk = depth == 1 && (flags & PERFT_BULK);
  uint64_t leaves = 0;
  for (int l = 0; l < 3; ++l)
    for (int i = 0; i < pm.counts[l]; ++i) {
      const move_word m = uint32_t(pm.lists[l][i]);
      if (!is_legal_generated(m, pos)) continue;
      if (bulk) {
        ++leaves;
        continue;
      }
      leaves += count_move(pos, m, depth, flags, fault);
      if (fault && fault->found) return leaves;
    }
  return leaves;
}

}  // namespace

const char* perft_unplayable(const position* pos) {
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t cls = KNIGHT; cls <= QUEEN; ++cls)
      if (popcount(piece_board(pos, cls)[c]) > 10) return "more than 10 pieces of one kind and colour";
  const uint32_t s = pos->stm, o = 1 - s;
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

int perft_legal_moves(position* pos, move_word* out, int cap) {
  const ply_moves pm = generate(pos);
  int n = 0;
  for (int l = 0; l < 3; ++l)
    for (int i = 0; i < pm.counts[l]; ++i) {
      const move_word m = uint32_t(pm.lists[l][i]);
      if (!is_legal_generated(m, pos)) continue;
      if (n < cap) out[n] = m;
      ++n;
    }
  return n;
}

uint64_t perft(position* pos, int depth, uint32_t flags, perft_fault* fault) {
  if (fault) fault->found = 0;
  if (depth > PERFT_MAX_DEPTH) return 0;
  return count(pos, depth, flags, fault);
}

uint64_t perft_divide(position* pos, int depth, uint32_t flags, perft_fault* fault,
                      void (*report)(move_word m, uint64_t leaves, void* ctx), void* ctx) {
  if (fault) fault->found = 0;
  if (depth < 1 || depth > PERFT_MAX_DEPTH) return perft(pos, depth, flags, fault);
  move_word moves[PERFT_MAX_MOVES];
  const int n = perft_legal_moves(pos, moves, PERFT_MAX_MOVES);
  uint64_t total = 0;
  for (int i = 0; i < n && i < PERFT_MAX_MOVES; ++i) {
    const uint64_t leaves = count_move(pos, moves[i], depth, flags, fault);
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
  const uint32_t f = pos->pflg;
  const size_t castle_start = n;
  const bool wk = !(f & F_Ke1), bk = !(f & F_Ke8);
  if (wk && !(f & F_Wh1) && (pos->brdW[WHT] & (bitboard{1} << SQ_H1))) buf[n++] = 'K';
  if (wk && !(f & F_Wa1) && (pos->brdW[WHT] & (bitboard{1} << SQ_A1))) buf[n++] = 'Q';
  if (bk && !(f & F_Wh8) && (pos->brdW[BLK] & (bitboard{1} << SQ_H8))) buf[n++] = 'k';
  if (bk && !(f & F_Wa8) && (pos->brdW[BLK] & (bitboard{1} << SQ_A8))) buf[n++] = 'q';
  if (n == castle_start) buf[n++] = '-';
  buf[n++] = ' ';
  if ((f & F_double_push) && pos->crntply > 0) {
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
