// Make and unmake: one routine per move kind (reached through make_table and
// unmake_table), and the fixed steps they share. Each kind's pieces are
// compile-time constants, so a make looks nothing up on the board.
#pragma once

#include <cstdint>
#include <cstring>

#include "board/keys.h"
#include "board/move.h"
#include "board/position.h"
#include "board/repetition.h"
#include "board/tables.h"

// Debug and sanitizer builds (TARVISH_CHECKS) stop at a broken precondition;
// release builds trust the caller. Independent of NDEBUG on purpose.
#ifdef TARVISH_CHECKS
#include <cstdio>
#include <cstdlib>
[[noreturn]] inline void tarvish_check_failed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}
#define TARVISH_ASSERT(cond) ((cond) ? (void)0 : tarvish_check_failed(#cond, __FILE__, __LINE__))
#else
#define TARVISH_ASSERT(cond) ((void)0)
#endif

// Pieces of a kind as constants: the same facts as kind_mover, kind_victim
// and kind_promoted_class, in a form templates can specialise on.
struct kind_pieces {
  uint8_t mover, victim, promoted;
};
constexpr kind_pieces pieces_of_kind(uint32_t k) {
  constexpr uint8_t victims5[5] = {QUEEN, ROOK, BISHOP, KNIGHT, PAWN};
  constexpr uint8_t promos4[4] = {QUEEN, ROOK, BISHOP, KNIGHT};
  if (k >= PXH && k <= PXP) return {PAWN, victims5[k - PXH], NO_CLASS};
  if (k == PXP_EP) return {PAWN, PAWN, NO_CLASS};
  if (k >= PXH_PROM_H && k <= PXS_PROM_S)
    return {PAWN, promos4[(k - PXH_PROM_H) / 4], promos4[(k - PXH_PROM_H) % 4]};
  if (k >= SXH && k <= KXP) return {uint8_t(KNIGHT + (k - SXH) / 5), victims5[(k - SXH) % 5], NO_CLASS};
  if (k == CASTLE_00 || k == CASTLE_000) return {KING, NO_CLASS, NO_CLASS};
  if (k >= P_PROM_H && k <= P_PROM_S) return {PAWN, NO_CLASS, promos4[k - P_PROM_H]};
  if (k >= P_MOVE && k <= K_MOVE) return {uint8_t(k - P_MOVE), NO_CLASS, NO_CLASS};
  return {NO_CLASS, NO_CLASS, NO_CLASS};
}

namespace make_detail {

// Material of a class, the values of piece_value as constants.
constexpr int32_t class_value(uint32_t cls) {
  constexpr int32_t v[5] = {200, 600, 600, 900, 1800};
  return cls < 5 ? v[cls] : 0;
}

template <uint32_t CLS>
inline bitboard* boards_of(position* pos) {
  static_assert(CLS <= KING);
  if constexpr (CLS == PAWN) return pos->brdP;
  else if constexpr (CLS == KNIGHT) return pos->brdS;
  else if constexpr (CLS == BISHOP) return pos->brdG;
  else if constexpr (CLS == ROOK) return pos->brdW;
  else if constexpr (CLS == QUEEN) return pos->brdH;
  else return pos->brdK;
}

// Material sums and counts of one colour.
template <uint32_t C> inline int32_t& pawn_sum(position* pos) { return C == WHT ? pos->all_w_pawns : pos->all_b_pawns; }
template <uint32_t C> inline int32_t& piece_sum(position* pos) { return C == WHT ? pos->all_w_pcs : pos->all_b_pcs; }
template <uint32_t C> inline int32_t& minor_count(position* pos) { return C == WHT ? pos->w_all_nb : pos->b_all_nb; }
template <uint32_t C> inline int32_t& major_count(position* pos) { return C == WHT ? pos->w_all_rq : pos->b_all_rq; }

// A piece of class CLS and colour C joins (D = +1) or leaves (D = -1) the
// sums and counts. Kings are counted nowhere.
template <uint32_t C, uint32_t CLS, int D>
inline void count_piece(position* pos) {
  if constexpr (CLS == PAWN) {
    pawn_sum<C>(pos) += D * 200;
  } else if constexpr (CLS == KNIGHT || CLS == BISHOP) {
    piece_sum<C>(pos) += D * class_value(CLS);
    minor_count<C>(pos) += D;
  } else if constexpr (CLS == ROOK || CLS == QUEEN) {
    piece_sum<C>(pos) += D * class_value(CLS);
    major_count<C>(pos) += D;
  }
}

// White gains what White's material goes up by; Black the mirror.
template <uint32_t C>
inline void add_material(position* pos, int32_t white_gain) {
  pos->material += C == WHT ? white_gain : -white_gain;
}

// Word n of the 32-bit view of the key table (word 2i = low half of key i).
inline uint32_t key32(int n) {
  uint32_t w;
  std::memcpy(&w, reinterpret_cast<const unsigned char*>(zobrist_keys) + 4 * n, sizeof w);
  return w;
}

// A piece appears on or disappears from sq: both position keys flip its term.
template <uint32_t C, uint32_t CLS>
inline void toggle_keys(position* pos, int sq) {
  const int n = zobrist_index(C, CLS, sq);
  pos->hk1 ^= zobrist_keys[n];
  pos->hk2 ^= key32(n);
}
template <uint32_t C>
inline void toggle_pawn_key(position* pos, int sq) {
  pos->phk ^= key32(pawn_key_index(C, sq));
}

// The occupancy board and its rotations, one square at a time.
inline void occupancy_clear(position* pos, int sq) {
  pos->brd &= clear_mask[sq];
  pos->brd45r &= clear_mask[rot45r_index[sq]];
  pos->brd45l &= clear_mask[rot45l_index[sq]];
  pos->brd90l &= clear_mask[rot90_index[sq]];
}
inline void occupancy_set(position* pos, int sq) {
  pos->brd |= set_mask[sq];
  pos->brd45r |= set_mask[rot45r_index[sq]];
  pos->brd45l |= set_mask[rot45l_index[sq]];
  pos->brd90l |= set_mask[rot90_index[sq]];
}
inline void occupancy_move(position* pos, int from, int to) {
  pos->brd = (pos->brd & clear_mask[from]) | set_mask[to];
  pos->brd45r = (pos->brd45r & clear_mask[rot45r_index[from]]) | set_mask[rot45r_index[to]];
  pos->brd45l = (pos->brd45l & clear_mask[rot45l_index[from]]) | set_mask[rot45l_index[to]];
  pos->brd90l = (pos->brd90l & clear_mask[rot90_index[from]]) | set_mask[rot90_index[to]];
}
inline void board_move(bitboard& b, int from, int to) { b = (b & clear_mask[from]) | set_mask[to]; }

// Castling flags a move raises by the squares alone (whatever stood there or
// was set before): a rook of C leaving its own corner, a rook taken on the
// opponent's corner, the king of C leaving its home square.
template <uint32_t C>
inline uint32_t own_corner_flags(int from) {
  constexpr int a = C == WHT ? SQ_A1 : SQ_A8, h = C == WHT ? SQ_H1 : SQ_H8;
  constexpr uint32_t fa = C == WHT ? F_Wa1 : F_Wa8, fh = C == WHT ? F_Wh1 : F_Wh8;
  return (from == a ? fa : 0) | (from == h ? fh : 0);
}
template <uint32_t C>
inline uint32_t opponent_corner_flags(int to) {
  return own_corner_flags<1 - C>(to);
}
template <uint32_t C>
inline uint32_t king_home_flag(int from) {
  constexpr int e = C == WHT ? SQ_E1 : SQ_E8;
  constexpr uint32_t fk = C == WHT ? F_Ke1 : F_Ke8;
  return from == e ? fk : 0;
}

// Save of the fields every kind but the null move changes.
inline void save_common(const position* pos, ply_state& ps) {
  ps.save_hk1 = pos->hk1;
  ps.save_hk2 = pos->hk2;
  ps.save_pflg = pos->pflg;
  ps.save_fifty = pos->fifty_count;
  ps.save_brd[0] = pos->brd;
  ps.save_brd[1] = pos->brd45r;
  ps.save_brd[2] = pos->brd45l;
  ps.save_brd[3] = pos->brd90l;
}
inline void restore_occupancy(position* pos, const ply_state& ps) {
  pos->brd = ps.save_brd[0];
  pos->brd45r = ps.save_brd[1];
  pos->brd45l = ps.save_brd[2];
  pos->brd90l = ps.save_brd[3];
}

// The ply record the move is made from. A make writes its save block and the
// repetition records of the next ply, so the line must leave room for both.
inline ply_state& make_record(position* pos) {
  TARVISH_ASSERT(pos->crntply <= MAX_MAKE_PLY);
  return pos->ply[pos->crntply];
}

// Last steps of every make: the move into its ply, the other side to move,
// one ply up, and the new position counted for repetitions.
inline void finish_make(position* pos, ply_state& ps, move_word m, uint32_t side) {
  ps.move = m;
  pos->stm = 1 - side;
  ++pos->crntply;
  rep3_insert(pos);
}

// First steps of every unmake: back one ply and side, the position being
// left uncounted (by its own key, so before the keys are restored), then the
// fields every kind saved.
inline ply_state& begin_unmake(position* pos) {
  --pos->crntply;
  pos->stm = 1 - pos->stm;
  rep3_remove(pos);
  ply_state& ps = pos->ply[pos->crntply];
  pos->hk1 = ps.save_hk1;
  pos->hk2 = ps.save_hk2;
  pos->pflg = ps.save_pflg;
  pos->fifty_count = ps.save_fifty;
  return ps;
}

}  // namespace make_detail

// The routines of every kind, named after it. Each returns 0.
// clang-format off
int32_t make_pxh(move_word m, position* pos);        int32_t unmake_pxh(move_word m, position* pos);
int32_t make_pxw(move_word m, position* pos);        int32_t unmake_pxw(move_word m, position* pos);
int32_t make_pxg(move_word m, position* pos);        int32_t unmake_pxg(move_word m, position* pos);
int32_t make_pxs(move_word m, position* pos);        int32_t unmake_pxs(move_word m, position* pos);
int32_t make_pxp(move_word m, position* pos);        int32_t unmake_pxp(move_word m, position* pos);
int32_t make_pxp_ep(move_word m, position* pos);     int32_t unmake_pxp_ep(move_word m, position* pos);
int32_t make_pxh_prom_h(move_word m, position* pos); int32_t unmake_pxh_prom_h(move_word m, position* pos);
int32_t make_pxh_prom_w(move_word m, position* pos); int32_t unmake_pxh_prom_w(move_word m, position* pos);
int32_t make_pxh_prom_g(move_word m, position* pos); int32_t unmake_pxh_prom_g(move_word m, position* pos);
int32_t make_pxh_prom_s(move_word m, position* pos); int32_t unmake_pxh_prom_s(move_word m, position* pos);
int32_t make_pxw_prom_h(move_word m, position* pos); int32_t unmake_pxw_prom_h(move_word m, position* pos);
int32_t make_pxw_prom_w(move_word m, position* pos); int32_t unmake_pxw_prom_w(move_word m, position* pos);
int32_t make_pxw_prom_g(move_word m, position* pos); int32_t unmake_pxw_prom_g(move_word m, position* pos);
int32_t make_pxw_prom_s(move_word m, position* pos); int32_t unmake_pxw_prom_s(move_word m, position* pos);
int32_t make_pxg_prom_h(move_word m, position* pos); int32_t unmake_pxg_prom_h(move_word m, position* pos);
int32_t make_pxg_prom_w(move_word m, position* pos); int32_t unmake_pxg_prom_w(move_word m, position* pos);
int32_t make_pxg_prom_g(move_word m, position* pos); int32_t unmake_pxg_prom_g(move_word m, position* pos);
int32_t make_pxg_prom_s(move_word m, position* pos); int32_t unmake_pxg_prom_s(move_word m, position* pos);
int32_t make_pxs_prom_h(move_word m, position* pos); int32_t unmake_pxs_prom_h(move_word m, position* pos);
int32_t make_pxs_prom_w(move_word m, position* pos); int32_t unmake_pxs_prom_w(move_word m, position* pos);
int32_t make_pxs_prom_g(move_word m, position* pos); int32_t unmake_pxs_prom_g(move_word m, position* pos);
int32_t make_pxs_prom_s(move_word m, position* pos); int32_t unmake_pxs_prom_s(move_word m, position* pos);
int32_t make_sxh(move_word m, position* pos);        int32_t unmake_sxh(move_word m, position* pos);
int32_t make_sxw(move_word m, position* pos);        int32_t unmake_sxw(move_word m, position* pos);
int32_t make_sxg(move_word m, position* pos);        int32_t unmake_sxg(move_word m, position* pos);
int32_t make_sxs(move_word m, position* pos);        int32_t unmake_sxs(move_word m, position* pos);
int32_t make_sxp(move_word m, position* pos);        int32_t unmake_sxp(move_word m, position* pos);
int32_t make_gxh(move_word m, position* pos);        int32_t unmake_gxh(move_word m, position* pos);
int32_t make_gxw(move_word m, position* pos);        int32_t unmake_gxw(move_word m, position* pos);
int32_t make_gxg(move_word m, position* pos);        int32_t unmake_gxg(move_word m, position* pos);
int32_t make_gxs(move_word m, position* pos);        int32_t unmake_gxs(move_word m, position* pos);
int32_t make_gxp(move_word m, position* pos);        int32_t unmake_gxp(move_word m, position* pos);
int32_t make_wxh(move_word m, position* pos);        int32_t unmake_wxh(move_word m, position* pos);
int32_t make_wxw(move_word m, position* pos);        int32_t unmake_wxw(move_word m, position* pos);
int32_t make_wxg(move_word m, position* pos);        int32_t unmake_wxg(move_word m, position* pos);
int32_t make_wxs(move_word m, position* pos);        int32_t unmake_wxs(move_word m, position* pos);
int32_t make_wxp(move_word m, position* pos);        int32_t unmake_wxp(move_word m, position* pos);
int32_t make_hxh(move_word m, position* pos);        int32_t unmake_hxh(move_word m, position* pos);
int32_t make_hxw(move_word m, position* pos);        int32_t unmake_hxw(move_word m, position* pos);
int32_t make_hxg(move_word m, position* pos);        int32_t unmake_hxg(move_word m, position* pos);
int32_t make_hxs(move_word m, position* pos);        int32_t unmake_hxs(move_word m, position* pos);
int32_t make_hxp(move_word m, position* pos);        int32_t unmake_hxp(move_word m, position* pos);
int32_t make_kxh(move_word m, position* pos);        int32_t unmake_kxh(move_word m, position* pos);
int32_t make_kxw(move_word m, position* pos);        int32_t unmake_kxw(move_word m, position* pos);
int32_t make_kxg(move_word m, position* pos);        int32_t unmake_kxg(move_word m, position* pos);
int32_t make_kxs(move_word m, position* pos);        int32_t unmake_kxs(move_word m, position* pos);
int32_t make_kxp(move_word m, position* pos);        int32_t unmake_kxp(move_word m, position* pos);
int32_t make_castle_00(move_word m, position* pos);  int32_t unmake_castle_00(move_word m, position* pos);
int32_t make_castle_000(move_word m, position* pos); int32_t unmake_castle_000(move_word m, position* pos);
int32_t make_p_prom_h(move_word m, position* pos);   int32_t unmake_p_prom_h(move_word m, position* pos);
int32_t make_p_prom_w(move_word m, position* pos);   int32_t unmake_p_prom_w(move_word m, position* pos);
int32_t make_p_prom_g(move_word m, position* pos);   int32_t unmake_p_prom_g(move_word m, position* pos);
int32_t make_p_prom_s(move_word m, position* pos);   int32_t unmake_p_prom_s(move_word m, position* pos);
int32_t make_p_move(move_word m, position* pos);     int32_t unmake_p_move(move_word m, position* pos);
int32_t make_s_move(move_word m, position* pos);     int32_t unmake_s_move(move_word m, position* pos);
int32_t make_g_move(move_word m, position* pos);     int32_t unmake_g_move(move_word m, position* pos);
int32_t make_w_move(move_word m, position* pos);     int32_t unmake_w_move(move_word m, position* pos);
int32_t make_h_move(move_word m, position* pos);     int32_t unmake_h_move(move_word m, position* pos);
int32_t make_k_move(move_word m, position* pos);     int32_t unmake_k_move(move_word m, position* pos);
int32_t make_null_move(move_word m, position* pos);  int32_t unmake_null_move(move_word m, position* pos);
// clang-format on
