// Make and unmake of the 47 capture kinds. One template per family fixes the
// mover, the victim and the promoted piece of each kind; the only run-time
// choices are the side, the corner and home-square tests and the repetition
// probe.
#include "board/make.h"

namespace {

using namespace make_detail;

// Gathers at compile time what make and unmake must agree on for one kind K. Both directions read
// the same constants, so a branch taken in make is matched in unmake.
template <uint32_t K>
struct capture_kind {
  // pieces_of_kind supplies the three classes; the constants below are derived from them and from
  // K.
  static constexpr kind_pieces pieces = pieces_of_kind(K);
  static constexpr uint32_t M = pieces.mover, V = pieces.victim, R = pieces.promoted;
  // The one kind whose victim does not stand on the to square; elsewhere the victim's square c
  // equals t.
  static constexpr bool EP = K == PXP_EP;
  static constexpr bool PROMO = R != NO_CLASS;
  static constexpr uint32_t D = PROMO ? R : M;  // what stands on the to square after the move
  // The pawn key changes only when a pawn leaves or is taken. When this is false, phk is neither
  // saved nor touched, and save_phk keeps whatever an earlier move left there, so unmake has to
  // apply the same test. Promotions are covered because their mover is a pawn.
  static constexpr bool PAWN_KEY = M == PAWN || V == PAWN;
  // White's gain; a capture-promotion also turns a pawn into the new piece.
  static constexpr int32_t GAIN = class_value(V) + (PROMO ? class_value(R) - class_value(PAWN) : 0);
  // Checked when the struct is instantiated: a kind outside 1 to 47, a kind without a victim or
  // one that takes a king stops the build.
  static_assert(K >= PXH && K <= KXP && V != NO_CLASS && V != KING);
};

// Plays one capture for side C. Saving comes before changing throughout: each old board or key
// goes into the ply record first, because unmake copies the saved values back instead of
// recomputing them. Material and piece counts are not saved; unmake reverses them by arithmetic.
template <uint32_t K, uint32_t C>
inline void make_capture_side(move_word m, position* pos) {
  using T = capture_kind<K>;
  // With WHT 0 and BLK 1, 1 - C is the other side.
  constexpr uint32_t O = 1 - C;
  const int f = move_from(m), t = move_to(m);
  // En passant: the victim stands on t's file, one rank back from the mover's view.
  const int c = T::EP ? (C == WHT ? t + 8 : t - 8) : t;
  // The record has to be obtained before anything else, since every save below writes into it.
  ply_state& ps = make_record(pos);
  save_common(pos, ps);

  // Three key changes describe the capture: the victim leaves c, the mover leaves f, and D appears
  // on t. In a promotion D is the new piece, so the pawn goes out and another class comes in.
  toggle_keys<O, T::V>(pos, c);
  toggle_keys<C, T::M>(pos, f);
  toggle_keys<C, T::D>(pos, t);
  if constexpr (T::PAWN_KEY) {
    // Saved ahead of the toggles, as unmake assigns this value back. A pawn taking a pawn runs all
    // three toggles (f, t and c), while a piece taking a pawn runs only the last one.
    ps.save_phk = pos->phk;
    if constexpr (T::M == PAWN) toggle_pawn_key<C>(pos, f);
    if constexpr (T::D == PAWN) toggle_pawn_key<C>(pos, t);
    if constexpr (T::V == PAWN) toggle_pawn_key<O>(pos, c);
  }

  // Unmake calls the same helper with the same side and -GAIN, so the two calls must stay mirror
  // images.
  add_material<C>(pos, T::GAIN);
  // An ordinary capture changes only the victim's count. A capture-promotion also swaps one pawn
  // for one R on the mover's side, which makes three changes that unmake repeats with opposite
  // signs.
  count_piece<O, T::V, -1>(pos);
  if constexpr (T::PROMO) {
    count_piece<C, PAWN, -1>(pos);
    count_piece<C, T::R, +1>(pos);
  }

  // The double-push, capture and null-move bits describe only the latest move, so the old ones are
  // dropped before F_capture is set. The castling and phase bits carry over.
  uint32_t flags = (pos->pflg & ~PFLG_LAST_MOVE) | F_capture;
  // A rook captured at home can no longer castle, so the victim's side is tested on t and the
  // mover's side on f. Both tests run when a rook takes a rook, for example from 56 (a1) to 0
  // (a8).
  if constexpr (T::V == ROOK) flags |= opponent_corner_flags<C>(t);
  if constexpr (T::M == ROOK) flags |= own_corner_flags<C>(f);
  // Bits are only added here; a castling right that is lost comes back only through unmake.
  if constexpr (T::M == KING) flags |= king_home_flag<C>(f);
  pos->pflg = flags;

  // The to square stays occupied; en passant fills it and empties two others.
  if constexpr (T::EP) {
    occupancy_move(pos, f, t);
    // A white pawn going from 28 (e5) to 19 (d6) has c = 19 + 8 = 27 (d5). For Black, 35 (d4) to
    // 44 (e3) gives c = 44 - 8 = 36 (e4).
    occupancy_clear(pos, c);
  } else {
    occupancy_clear(pos, f);
  }

  // Each pointer leads to a pair of boards indexed by colour. When mover and victim share a class
  // both pointers are equal, but the indexes O and C keep the updates apart.
  bitboard* victim = boards_of<T::V>(pos);
  bitboard* mover = boards_of<T::M>(pos);
  // The slot order is a contract with unmake_capture_side: 0 victim, 1 mover, 2 own colour, 3
  // other colour, 4 promoted piece. All saves must precede the updates below, or unmake would
  // bring back changed boards.
  ps.save_boards[0] = victim[O];
  ps.save_boards[1] = mover[C];
  ps.save_boards[2] = pos->brdBC[C];
  ps.save_boards[3] = pos->brdBC[O];
  // The victim has to be removed explicitly from both its class board and its colour board,
  // because placing the mover touches only the mover's own boards.
  victim[O] &= clear_mask[c];
  pos->brdBC[O] &= clear_mask[c];
  if constexpr (T::PROMO) {
    bitboard* promoted = boards_of<T::R>(pos);
    // Slot 4 is written only for promotions and read back under the same PROMO test.
    ps.save_boards[4] = promoted[C];
    // The pawn is cleared at f instead of being moved, since the piece arriving on t belongs to a
    // different class board.
    mover[C] &= clear_mask[f];
    promoted[C] |= set_mask[t];
  } else {
    board_move(mover[C], f, t);
  }
  // The colour board ignores the class, so one move from f to t serves promotions too.
  board_move(pos->brdBC[C], f, t);

  if constexpr (T::M == KING) {
    // In a king move the from square is the king's old square, so f is enough to restore ksq.
    ps.save_ksq = uint8_t(f);
    pos->ksq[C] = uint32_t(t);
  }

  // Called once keys, flags and boards all describe the position after the move; keep further
  // changes to them above this line.
  finish_make(pos, ps, m, C);
  // A capture cannot be reversed on the board, so the count starts again at zero.
  pos->fifty_count = 0;
}

// Takes back one capture for side C, which is the side that made it. K must be the kind that was
// made, because it decides what the saved slots mean. Whole boards are overwritten, so later moves
// have to be unmade first, newest to oldest.
template <uint32_t K, uint32_t C>
inline void unmake_capture_side(position* pos, const ply_state& ps) {
  using T = capture_kind<K>;
  constexpr uint32_t O = 1 - C;
  // Same condition as in make; without it a stale save_phk could replace a valid key.
  if constexpr (T::PAWN_KEY) pos->phk = ps.save_phk;
  restore_occupancy(pos, ps);
  // Whole-board copies need no squares, which is why unmake never decodes the move, not even for
  // en passant.
  boards_of<T::V>(pos)[O] = ps.save_boards[0];
  boards_of<T::M>(pos)[C] = ps.save_boards[1];
  pos->brdBC[C] = ps.save_boards[2];
  pos->brdBC[O] = ps.save_boards[3];
  if constexpr (T::PROMO) boards_of<T::R>(pos)[C] = ps.save_boards[4];
  if constexpr (T::M == KING) pos->ksq[C] = ps.save_ksq;

  // These changes are the exact negatives of those in make_capture_side. A counter added to one
  // function must be added to the other.
  add_material<C>(pos, -T::GAIN);
  count_piece<O, T::V, +1>(pos);
  if constexpr (T::PROMO) {
    count_piece<C, PAWN, +1>(pos);
    count_piece<C, T::R, -1>(pos);
  }
}

// Turns the side bit of the move into a template argument, so the body it calls has no run-time
// test for colour.
template <uint32_t K>
inline int32_t make_capture(move_word m, position* pos) {
  if (move_side(m) == WHT)
    make_capture_side<K, WHT>(m, pos);
  else
    make_capture_side<K, BLK>(m, pos);
  // The result is 0 on every path; the int32_t return type is the one make_fn asks for.
  return 0;
}

template <uint32_t K>
inline int32_t unmake_capture(position* pos) {
  // This must come first: it yields the record to restore from, and the test below takes pos->stm
  // to be the side that made the capture.
  const ply_state& ps = begin_unmake(pos);
  if (pos->stm == WHT)
    unmake_capture_side<K, WHT>(pos, ps);
  else
    unmake_capture_side<K, BLK>(pos, ps);
  return 0;
}

}  // namespace

// The templates sit in an unnamed namespace and cannot be named from another source file. These
// plain functions give make_dispatch.cpp something to take the address of.
int32_t make_pxh(move_word m, position* pos) { return make_capture<PXH>(m, pos); }
// The move argument is unnamed because it is unused; it is there so that make and unmake share the
// make_fn signature.
int32_t unmake_pxh(move_word, position* pos) { return unmake_capture<PXH>(pos); }
int32_t make_pxw(move_word m, position* pos) { return make_capture<PXW>(m, pos); }
int32_t unmake_pxw(move_word, position* pos) { return unmake_capture<PXW>(pos); }
int32_t make_pxg(move_word m, position* pos) { return make_capture<PXG>(m, pos); }
int32_t unmake_pxg(move_word, position* pos) { return unmake_capture<PXG>(pos); }
int32_t make_pxs(move_word m, position* pos) { return make_capture<PXS>(m, pos); }
int32_t unmake_pxs(move_word, position* pos) { return unmake_capture<PXS>(pos); }
int32_t make_pxp(move_word m, position* pos) { return make_capture<PXP>(m, pos); }
int32_t unmake_pxp(move_word, position* pos) { return unmake_capture<PXP>(pos); }
// En passant has a kind of its own, so ordinary pawn captures carry no run-time test for it.
int32_t make_pxp_ep(move_word m, position* pos) { return make_capture<PXP_EP>(m, pos); }
int32_t unmake_pxp_ep(move_word, position* pos) { return unmake_capture<PXP_EP>(pos); }
// The promoted piece is part of the kind, so each victim has four promotion kinds and the move
// word needs no promotion field.
int32_t make_pxh_prom_h(move_word m, position* pos) { return make_capture<PXH_PROM_H>(m, pos); }
int32_t unmake_pxh_prom_h(move_word, position* pos) { return unmake_capture<PXH_PROM_H>(pos); }
int32_t make_pxh_prom_w(move_word m, position* pos) { return make_capture<PXH_PROM_W>(m, pos); }
int32_t unmake_pxh_prom_w(move_word, position* pos) { return unmake_capture<PXH_PROM_W>(pos); }
int32_t make_pxh_prom_g(move_word m, position* pos) { return make_capture<PXH_PROM_G>(m, pos); }
int32_t unmake_pxh_prom_g(move_word, position* pos) { return unmake_capture<PXH_PROM_G>(pos); }
int32_t make_pxh_prom_s(move_word m, position* pos) { return make_capture<PXH_PROM_S>(m, pos); }
int32_t unmake_pxh_prom_s(move_word, position* pos) { return unmake_capture<PXH_PROM_S>(pos); }
int32_t make_pxw_prom_h(move_word m, position* pos) { return make_capture<PXW_PROM_H>(m, pos); }
int32_t unmake_pxw_prom_h(move_word, position* pos) { return unmake_capture<PXW_PROM_H>(pos); }
int32_t make_pxw_prom_w(move_word m, position* pos) { return make_capture<PXW_PROM_W>(m, pos); }
int32_t unmake_pxw_prom_w(move_word, position* pos) { return unmake_capture<PXW_PROM_W>(pos); }
int32_t make_pxw_prom_g(move_word m, position* pos) { return make_capture<PXW_PROM_G>(m, pos); }
int32_t unmake_pxw_prom_g(move_word, position* pos) { return unmake_capture<PXW_PROM_G>(pos); }
int32_t make_pxw_prom_s(move_word m, position* pos) { return make_capture<PXW_PROM_S>(m, pos); }
int32_t unmake_pxw_prom_s(move_word, position* pos) { return unmake_capture<PXW_PROM_S>(pos); }
int32_t make_pxg_prom_h(move_word m, position* pos) { return make_capture<PXG_PROM_H>(m, pos); }
int32_t unmake_pxg_prom_h(move_word, position* pos) { return unmake_capture<PXG_PROM_H>(pos); }
int32_t make_pxg_prom_w(move_word m, position* pos) { return make_capture<PXG_PROM_W>(m, pos); }
int32_t unmake_pxg_prom_w(move_word, position* pos) { return unmake_capture<PXG_PROM_W>(pos); }
int32_t make_pxg_prom_g(move_word m, position* pos) { return make_capture<PXG_PROM_G>(m, pos); }
int32_t unmake_pxg_prom_g(move_word, position* pos) { return unmake_capture<PXG_PROM_G>(pos); }
int32_t make_pxg_prom_s(move_word m, position* pos) { return make_capture<PXG_PROM_S>(m, pos); }
int32_t unmake_pxg_prom_s(move_word, position* pos) { return unmake_capture<PXG_PROM_S>(pos); }
int32_t make_pxs_prom_h(move_word m, position* pos) { return make_capture<PXS_PROM_H>(m, pos); }
int32_t unmake_pxs_prom_h(move_word, position* pos) { return unmake_capture<PXS_PROM_H>(pos); }
int32_t make_pxs_prom_w(move_word m, position* pos) { return make_capture<PXS_PROM_W>(m, pos); }
int32_t unmake_pxs_prom_w(move_word, position* pos) { return unmake_capture<PXS_PROM_W>(pos); }
int32_t make_pxs_prom_g(move_word m, position* pos) { return make_capture<PXS_PROM_G>(m, pos); }
int32_t unmake_pxs_prom_g(move_word, position* pos) { return unmake_capture<PXS_PROM_G>(pos); }
int32_t make_pxs_prom_s(move_word m, position* pos) { return make_capture<PXS_PROM_S>(m, pos); }
int32_t unmake_pxs_prom_s(move_word, position* pos) { return unmake_capture<PXS_PROM_S>(pos); }
int32_t make_sxh(move_word m, position* pos) { return make_capture<SXH>(m, pos); }
int32_t unmake_sxh(move_word, position* pos) { return unmake_capture<SXH>(pos); }
int32_t make_sxw(move_word m, position* pos) { return make_capture<SXW>(m, pos); }
int32_t unmake_sxw(move_word, position* pos) { return unmake_capture<SXW>(pos); }
int32_t make_sxg(move_word m, position* pos) { return make_capture<SXG>(m, pos); }
int32_t unmake_sxg(move_word, position* pos) { return unmake_capture<SXG>(pos); }
int32_t make_sxs(move_word m, position* pos) { return make_capture<SXS>(m, pos); }
int32_t unmake_sxs(move_word, position* pos) { return unmake_capture<SXS>(pos); }
int32_t make_sxp(move_word m, position* pos) { return make_capture<SXP>(m, pos); }
int32_t unmake_sxp(move_word, position* pos) { return unmake_capture<SXP>(pos); }
int32_t make_gxh(move_word m, position* pos) { return make_capture<GXH>(m, pos); }
int32_t unmake_gxh(move_word, position* pos) { return unmake_capture<GXH>(pos); }
int32_t make_gxw(move_word m, position* pos) { return make_capture<GXW>(m, pos); }
int32_t unmake_gxw(move_word, position* pos) { return unmake_capture<GXW>(pos); }
int32_t make_gxg(move_word m, position* pos) { return make_capture<GXG>(m, pos); }
int32_t unmake_gxg(move_word, position* pos) { return unmake_capture<GXG>(pos); }
int32_t make_gxs(move_word m, position* pos) { return make_capture<GXS>(m, pos); }
int32_t unmake_gxs(move_word, position* pos) { return unmake_capture<GXS>(pos); }
int32_t make_gxp(move_word m, position* pos) { return make_capture<GXP>(m, pos); }
int32_t unmake_gxp(move_word, position* pos) { return unmake_capture<GXP>(pos); }
int32_t make_wxh(move_word m, position* pos) { return make_capture<WXH>(m, pos); }
int32_t unmake_wxh(move_word, position* pos) { return unmake_capture<WXH>(pos); }
int32_t make_wxw(move_word m, position* pos) { return make_capture<WXW>(m, pos); }
int32_t unmake_wxw(move_word, position* pos) { return unmake_capture<WXW>(pos); }
int32_t make_wxg(move_word m, position* pos) { return make_capture<WXG>(m, pos); }
int32_t unmake_wxg(move_word, position* pos) { return unmake_capture<WXG>(pos); }
int32_t make_wxs(move_word m, position* pos) { return make_capture<WXS>(m, pos); }
int32_t unmake_wxs(move_word, position* pos) { return unmake_capture<WXS>(pos); }
int32_t make_wxp(move_word m, position* pos) { return make_capture<WXP>(m, pos); }
int32_t unmake_wxp(move_word, position* pos) { return unmake_capture<WXP>(pos); }
int32_t make_hxh(move_word m, position* pos) { return make_capture<HXH>(m, pos); }
int32_t unmake_hxh(move_word, position* pos) { return unmake_capture<HXH>(pos); }
int32_t make_hxw(move_word m, position* pos) { return make_capture<HXW>(m, pos); }
int32_t unmake_hxw(move_word, position* pos) { return unmake_capture<HXW>(pos); }
int32_t make_hxg(move_word m, position* pos) { return make_capture<HXG>(m, pos); }
int32_t unmake_hxg(move_word, position* pos) { return unmake_capture<HXG>(pos); }
int32_t make_hxs(move_word m, position* pos) { return make_capture<HXS>(m, pos); }
int32_t unmake_hxs(move_word, position* pos) { return unmake_capture<HXS>(pos); }
int32_t make_hxp(move_word m, position* pos) { return make_capture<HXP>(m, pos); }
int32_t unmake_hxp(move_word, position* pos) { return unmake_capture<HXP>(pos); }
int32_t make_kxh(move_word m, position* pos) { return make_capture<KXH>(m, pos); }
int32_t unmake_kxh(move_word, position* pos) { return unmake_capture<KXH>(pos); }
int32_t make_kxw(move_word m, position* pos) { return make_capture<KXW>(m, pos); }
int32_t unmake_kxw(move_word, position* pos) { return unmake_capture<KXW>(pos); }
int32_t make_kxg(move_word m, position* pos) { return make_capture<KXG>(m, pos); }
int32_t unmake_kxg(move_word, position* pos) { return unmake_capture<KXG>(pos); }
int32_t make_kxs(move_word m, position* pos) { return make_capture<KXS>(m, pos); }
int32_t unmake_kxs(move_word, position* pos) { return unmake_capture<KXS>(pos); }
int32_t make_kxp(move_word m, position* pos) { return make_capture<KXP>(m, pos); }
int32_t unmake_kxp(move_word, position* pos) { return unmake_capture<KXP>(pos); }
