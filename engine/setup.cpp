#include "engine/setup.h"

#include <cstring>

#include "board/bits.h"
#include "board/derive.h"
#include "board/keys.h"
#include "board/move.h"

test_position test_positions[TEST_POSITION_SLOTS];

namespace {

// Piece letter of the board strings -> (colour, class); class NO_CLASS for
// an empty square.
struct piece_code {
  uint32_t colour;
  uint8_t cls;
};
piece_code decode_board_letter(char ch) {
  switch (ch) {
    case 'P': return {WHT, PAWN};
    case 'S': return {WHT, KNIGHT};
    case 'G': return {WHT, BISHOP};
    case 'W': return {WHT, ROOK};
    case 'H': return {WHT, QUEEN};
    case 'K': return {WHT, KING};
    case 'p': return {BLK, PAWN};
    case 's': return {BLK, KNIGHT};
    case 'g': return {BLK, BISHOP};
    case 'w': return {BLK, ROOK};
    case 'h': return {BLK, QUEEN};
    case 'k': return {BLK, KING};
    default: return {WHT, NO_CLASS};
  }
}

// FEN letter -> board letter, or 0 for a letter FEN does not know.
char fen_to_board_letter(char ch) {
  static const char fen[] = "KQRBNPkqrbnp";
  static const char pol[] = "KHWGSPkhwgsp";
  const char* at = ch ? std::strchr(fen, ch) : nullptr;
  return at ? pol[at - fen] : 0;
}

// Longest FEN we read: placement (at most 71), side, castling, en passant
// and two counters fit easily; anything longer is not a FEN.
constexpr size_t FEN_MAX = 120;

int fail(const char** reason, const char* why) {
  if (reason) *reason = why;
  return -1;
}

}  // namespace

void load_board_string(const test_position* rec) {
  position* pos = &the_position;
  std::memset(pos, 0, sizeof *pos);
  for (int sq = 0; sq < 64; ++sq) {
    piece_code pc = decode_board_letter(rec->board[sq]);
    if (pc.cls == NO_CLASS) continue;
    piece_board(pos, pc.cls)[pc.colour] |= bitboard{1} << sq;
    if (pc.cls == KING) pos->ksq[pc.colour] = uint32_t(sq);
  }
  pos->pflg = rec->pflg;
  derive_occupancy(pos);
  compute_hk1(pos);
  compute_hk2(pos);
  compute_phk(pos);
  pos->crntply = 1;
  pos->stm = pos->rootstm = uint32_t(rec->side);
  pos->ply[0].incheck = rec->check;
  pos->ply[0].move = rec->prev_move;
  derive_material(pos);
}

int parse_fen(const char* text, int slot, const char** reason) {
  if (slot < 0 || slot >= TEST_POSITION_SLOTS) return fail(reason, "no such position slot");
  if (!text) return fail(reason, "empty FEN");
  size_t len = strnlen(text, FEN_MAX + 1);
  if (len > FEN_MAX) return fail(reason, "FEN too long");

  // Built aside: a refused FEN leaves the slot as it was.
  test_position rec;
  std::memset(&rec, 0, sizeof rec);
  rec.pflg = F_Ke1 | F_Ke8 | F_Wa1 | F_Wa8 | F_Wh1 | F_Wh8;

  const char* p = text;
  int row = 0, file = 0, kings[2] = {0, 0};
  for (; *p && *p != ' '; ++p) {
    char ch = *p;
    if (ch == '/') {
      if (file != 8) return fail(reason, "a rank does not have 8 files");
      if (++row > 7) return fail(reason, "more than 8 ranks");
      file = 0;
    } else if (ch >= '1' && ch <= '8') {
      file += ch - '0';
      if (file > 8) return fail(reason, "a rank has more than 8 files");
    } else {
      char b = fen_to_board_letter(ch);
      if (!b) return fail(reason, "unknown piece letter");
      if (file > 7) return fail(reason, "a rank has more than 8 files");
      if ((b == 'P' || b == 'p') && (row == 0 || row == 7)) return fail(reason, "pawn on the first or last rank");
      if (b == 'K') ++kings[WHT];
      if (b == 'k') ++kings[BLK];
      rec.board[make_square(row, file++)] = b;
    }
  }
  if (row != 7 || file != 8) return fail(reason, "the placement does not have 8 ranks of 8 files");
  if (kings[WHT] != 1 || kings[BLK] != 1) return fail(reason, "each side needs exactly one king");

  if (*p++ != ' ') return fail(reason, "missing side to move");
  if (*p == 'w') rec.side = WHT;
  else if (*p == 'b') rec.side = BLK;
  else return fail(reason, "side to move is not w or b");
  ++p;
  if (*p++ != ' ') return fail(reason, "missing castling field");

  auto at = [&](int sq) { return rec.board[sq]; };
  if (*p == '-') {
    ++p;
  } else {
    int n = 0;
    for (; *p && *p != ' '; ++p) {
      if (++n > 4) return fail(reason, "castling field too long");
      switch (*p) {
        case 'K':
          if (at(SQ_E1) != 'K' || at(SQ_H1) != 'W') return fail(reason, "castling K without king e1 and rook h1");
          rec.pflg &= ~(F_Ke1 | F_Wh1);
          break;
        case 'Q':
          if (at(SQ_E1) != 'K' || at(SQ_A1) != 'W') return fail(reason, "castling Q without king e1 and rook a1");
          rec.pflg &= ~(F_Ke1 | F_Wa1);
          break;
        case 'k':
          if (at(SQ_E8) != 'k' || at(SQ_H8) != 'w') return fail(reason, "castling k without king e8 and rook h8");
          rec.pflg &= ~(F_Ke8 | F_Wh8);
          break;
        case 'q':
          if (at(SQ_E8) != 'k' || at(SQ_A8) != 'w') return fail(reason, "castling q without king e8 and rook a8");
          rec.pflg &= ~(F_Ke8 | F_Wa8);
          break;
        default: return fail(reason, "unknown castling letter");
      }
    }
    if (n == 0) return fail(reason, "empty castling field");
  }
  if (*p++ != ' ') return fail(reason, "missing en-passant field");

  if (*p != '-') {
    if (p[0] < 'a' || p[0] > 'h' || (p[1] != '3' && p[1] != '6')) return fail(reason, "bad en-passant square");
    if (p[2] != '\0' && p[2] != ' ') return fail(reason, "bad en-passant square");
    int f = p[0] - 'a';
    // Rank 3: White just pushed from rank 2 to rank 4; rank 6: Black from 7 to 5.
    bool white_moved = p[1] == '3';
    int passed = make_square(white_moved ? 5 : 2, f);
    int from = make_square(white_moved ? 6 : 1, f);
    int to = make_square(white_moved ? 4 : 3, f);
    if (rec.side != int(white_moved ? BLK : WHT)) return fail(reason, "en-passant square of the side to move");
    if (at(to) != (white_moved ? 'P' : 'p') || at(passed) || at(from))
      return fail(reason, "no pawn could have just passed the en-passant square");
    rec.pflg |= F_double_push;
    rec.prev_move = make_move_word(P_MOVE, from, to, white_moved ? WHT : BLK, 0x20);
  }
  // Move counters after the en-passant field are not used.

  test_positions[slot] = rec;
  return 0;
}

namespace {

bool has(bitboard b, int sq) { return (b >> sq) & 1; }

// One side's flags; Black's squares are White's mirrored rank for rank.
template <uint32_t C>
void derive_side_castling(position* pos) {
  constexpr int mirror = C == WHT ? 0 : 56;  // rank flip: sq ^ 56
  auto S = [](int white_sq) { return white_sq ^ mirror; };
  constexpr uint32_t king_moved = C == WHT ? F_Ke1 : F_Ke8;
  constexpr uint32_t rook_a = C == WHT ? F_Wa1 : F_Wa8;
  constexpr uint32_t rook_h = C == WHT ? F_Wh1 : F_Wh8;
  constexpr uint32_t castled_00 = C == WHT ? W_00 : B_00;
  constexpr uint32_t castled_000 = C == WHT ? W_000 : B_000;

  if (!has(pos->brdK[C], S(SQ_E1))) pos->pflg |= king_moved;
  if (!has(pos->brdW[C], S(SQ_A1))) pos->pflg |= rook_a;
  if (!has(pos->brdW[C], S(SQ_H1))) pos->pflg |= rook_h;

  int n = popcount(pos->brdS[C] | pos->brdG[C] | pos->brdW[C] | pos->brdH[C]);
  int k = int(pos->ksq[C]);
  if (n <= 2) {
    pos->pflg |= file_of(k) <= 3 ? castled_000 : castled_00;
    return;
  }
  if (!(pos->pflg & king_moved)) return;
  static const int king_side[] = {SQ_H1, SQ_G1, 55, 47, 54, 46};              // h1 g1 h2 h3 g2 g3
  static const int queen_side[] = {SQ_A1, SQ_B1, SQ_C1, 48, 49, 50, 40, 41};  // a1 b1 c1 a2 b2 c2 a3 b3
  if (pos->pflg & rook_h)
    for (int s : king_side)
      if (k == S(s)) {
        pos->pflg |= castled_00;
        return;
      }
  if (pos->pflg & rook_a)
    for (int s : queen_side)
      if (k == S(s)) {
        pos->pflg |= castled_000;
        return;
      }
}

}  // namespace

void derive_castling_flags() {
  derive_side_castling<WHT>(&the_position);
  derive_side_castling<BLK>(&the_position);
}
