// The exchange is played out on attacker boards only: no move is made, and
// pieces behind a capturer join as their line opens. The real occupancy is
// never changed, so each x-ray looks from the capturer outwards, away from
// the target, where nothing has moved yet.
#include "movegen/see.h"

#include <bit>

#include "board/bits.h"
#include "board/tables.h"
#include "search/frame.h"

namespace {

constexpr bitboard bit(int s) { return bitboard{1} << s; }

// An exchange has at most one capture per attacker of the target: 8 knight
// squares and 27 line squares, so 36 gains and the closing copy fit.
constexpr int GAIN_SLOTS = 40;

struct exchange {
  bitboard att[2][6];  // by colour and class
  bitboard all[2];
  uint32_t next[2];    // lowest class that may still hold an attacker
  bitboard uncounted;  // pieces in neither colour's attackers yet
};

// The board along which a piece of class cls that went from q to t is looked
// behind; beyond_squares then keeps the one ray away from t.
bitboard look_board(uint32_t cls, bool pawn_captures, int t, int q, const position* pos) {
  switch (cls) {
    case PAWN:
      if (pawn_captures) return bishop_attacks_of(pos, q);
      return file_of(t) == file_of(q) ? file_attacks_of(pos, q) : rank_attacks_of(pos, q);
    case BISHOP: return bishop_attacks_of(pos, q);
    case ROOK: return rook_attacks_of(pos, q);
    case QUEEN:
      switch (square_relation[t][q]) {
        case REL_FILE: return file_attacks_of(pos, q);
        case REL_RANK: return rank_attacks_of(pos, q);
        case REL_DIAG_A8H1: return diag45l_attacks_of(pos, q);
        case REL_DIAG_A1H8: return diag45r_attacks_of(pos, q);
        default: return 0;
      }
    default: return 0;  // knight, king
  }
}

// Adds the first piece behind q, when it is a slider of the line's kind.
// Most often nothing uncounted stands behind q at all: that is known before
// the line's attack board is looked up.
void add_xray(exchange& ex, uint32_t cls, bool pawn_captures, int t, int q, const position* pos) {
  const bitboard behind = beyond_squares[t][q] & pos->brd & ex.uncounted;
  if (!behind) return;
  const bitboard x = look_board(cls, pawn_captures, t, q, pos) & behind;
  if (!x) return;
  const uint8_t rel = square_relation[t][q];
  const bool straight = rel == REL_RANK || rel == REL_FILE;
  for (uint32_t c = WHT; c <= BLK; ++c) {
    uint32_t cls;
    if (pos->brdH[c] & x) cls = QUEEN;
    else if (straight && (pos->brdW[c] & x)) cls = ROOK;
    else if (!straight && (pos->brdG[c] & x)) cls = BISHOP;
    else continue;
    ex.att[c][cls] |= x;
    ex.all[c] |= x;
    ex.uncounted &= ~x;
    if (cls < ex.next[c]) ex.next[c] = cls;
    return;
  }
}

// A pinned piece of the side to move may only take along its line, away
// from its own king.
inline bool leaves_pin(bitboard bind, int from, int t, int k) {
  return (bind & bit(from)) && (line_segment[t][from] & ~line_segment[t][k]);
}

}  // namespace

int see(move_word m, position* pos) {
  ++search_stats.see_calls;
  const uint32_t s = pos->stm, o = s ^ 1;
  const int F = move_from(m), T = move_to(m), K = int(pos->ksq[s]);
  const uint32_t kind = move_kind_of(m);
  const bitboard bind = pos->ply[pos->crntply].bindbrd;
  // An en-passant capture lands on an empty square and counts as a push.
  const bool capture = (pos->brdBC[o] & bit(T)) != 0;

  if (leaves_pin(bind, F, T, K)) return s == WHT ? -3600 : 3600;

  const int sign = s == WHT ? 1 : -1;
  const uint32_t mover = kind_mover[kind], victim = kind_victim[kind];
  int balance = (capture && victim <= QUEEN) ? sign * piece_value[victim] : 0;
  if (mover == KING || mover == NO_CLASS) return balance;
  int on_t = -sign * piece_value[mover];  // the piece now on the target, White's view
  if (kind_promotes[kind]) {
    balance += sign * piece_value[-1];
    on_t = -sign * piece_value[QUEEN];
  }

  exchange ex;
  const bitboard diag = bishop_attacks_of(pos, T), straight = rook_attacks_of(pos, T);
  for (uint32_t c = WHT; c <= BLK; ++c) {
    ex.att[c][PAWN] = (c == WHT ? pawn_attacks_b_copy[T] : pawn_attacks_w_copy[T]) & pos->brdP[c];
    ex.att[c][KNIGHT] = knight_attacks[T] & pos->brdS[c];
    ex.att[c][BISHOP] = diag & pos->brdG[c];
    ex.att[c][ROOK] = straight & pos->brdW[c];
    ex.att[c][QUEEN] = (diag | straight) & pos->brdH[c];
    ex.att[c][KING] = king_attacks[T] & pos->brdK[c];
    bitboard all = 0;
    uint32_t present = 1u << KING;  // an empty side's next class is the king's
    for (uint32_t k = PAWN; k <= KING; ++k) {
      all |= ex.att[c][k];
      present |= uint32_t(ex.att[c][k] != 0) << k;
    }
    ex.all[c] = all;
    ex.next[c] = uint32_t(std::countr_zero(present));
  }
  ex.uncounted = ~(ex.all[WHT] | ex.all[BLK]);
  ex.all[s] &= ~bit(F);
  ex.att[s][mover] &= ~bit(F);
  add_xray(ex, mover, capture, T, F, pos);

  int gain[GAIN_SLOTS];
  int n = 1;
  gain[1] = balance;
  uint32_t c = o;
  while (ex.all[c]) {
    uint32_t k = ex.next[c];
    while (k <= KING && !ex.att[c][k]) ++k;
    if (k > KING) break;
    const int q = pop_msb(&ex.att[c][k]);
    ex.all[c] &= ~bit(q);
    if (leaves_pin(bind, q, T, K)) continue;
    balance += on_t;
    on_t = (c == WHT ? -1 : 1) * piece_value[k];
    if (k == KING) {
      // The king takes only when nothing can take it back.
      if (!ex.all[c ^ 1]) gain[++n] = balance;
      break;
    }
    add_xray(ex, k, true, T, q, pos);
    gain[++n] = balance;
    c ^= 1;
  }

  gain[n + 1] = gain[n];
  if (n == 1) return gain[1];
  // Odd entries: the mover's opponent may stop there; even: the mover may.
  // The first best stopping point of either side decides.
  int mi = 1, Mi = 2;
  for (int j = 3; j <= n + 1; j += 2)
    if (s == WHT ? gain[j] < gain[mi] : gain[j] > gain[mi]) mi = j;
  for (int j = 4; j <= n + 1; j += 2)
    if (s == WHT ? gain[j] > gain[Mi] : gain[j] < gain[Mi]) Mi = j;
  return Mi > mi ? gain[mi] : gain[Mi];
}
