// Make and unmake of the thirteen kinds that capture nothing: castlings,
// push promotions, pawn pushes, quiet piece and king moves, the null move.
#include <cstdlib>

#include "board/make.h"

namespace {

using namespace make_detail;

// ---- castling: king and rook squares are constants of the kind and side

template <uint32_t C, bool SHORT>
struct castle_squares {
  // XOR with 56 flips the three row bits and keeps the file: 60 (e1) becomes 4 (e8), and 63 (h1)
  // becomes 7 (h8).
  static constexpr int mirror = C == WHT ? 0 : 56;  // Black's squares: White's, rank flipped
  static constexpr int king_from = SQ_E1 ^ mirror;
  static constexpr int king_to = (SHORT ? SQ_G1 : SQ_C1) ^ mirror;
  static constexpr int rook_from = (SHORT ? SQ_H1 : SQ_A1) ^ mirror;
  static constexpr int rook_to = (SHORT ? SQ_F1 : SQ_D1) ^ mirror;
  // Sets the king's bit, the bit of the rook used, and the castled bit. The other rook's bit can
  // stay as it is, since the king's bit alone already rules out castling again.
  static constexpr uint32_t flags = (C == WHT ? F_Ke1 : F_Ke8) |
                                    (SHORT ? (C == WHT ? F_Wh1 : F_Wh8) : (C == WHT ? F_Wa1 : F_Wa8)) |
                                    (SHORT ? (C == WHT ? W_00 : B_00) : (C == WHT ? W_000 : B_000));
};

// The squares come from the kind and side; m is only handed on to finish_make.
template <uint32_t C, bool SHORT>
inline void make_castle_side(move_word m, position* pos) {
  using Q = castle_squares<C, SHORT>;
  ply_state& ps = make_record(pos);
  save_common(pos, ps);
  ps.save_ksq = uint8_t(Q::king_from);
  pos->ksq[C] = Q::king_to;

  // Two pieces move, so there are four key changes. No pawn is involved, hence phk is neither
  // changed nor saved.
  toggle_keys<C, KING>(pos, Q::king_from);
  toggle_keys<C, KING>(pos, Q::king_to);
  toggle_keys<C, ROOK>(pos, Q::rook_from);
  toggle_keys<C, ROOK>(pos, Q::rook_to);
  pos->pflg = (pos->pflg & ~PFLG_LAST_MOVE) | Q::flags;

  // Slots 0 to 2 hold king, rook and colour board in the order unmake_castle reads them, saved
  // before any of them moves.
  ps.save_boards[0] = pos->brdK[C];
  ps.save_boards[1] = pos->brdW[C];
  ps.save_boards[2] = pos->brdBC[C];
  board_move(pos->brdK[C], Q::king_from, Q::king_to);
  board_move(pos->brdW[C], Q::rook_from, Q::rook_to);
  // King and rook share the colour board and the occupancy, so each of those is updated twice.
  // White's short castling moves 60 to 62 and 63 to 61, four different squares.
  board_move(pos->brdBC[C], Q::king_from, Q::king_to);
  board_move(pos->brdBC[C], Q::rook_from, Q::rook_to);
  occupancy_move(pos, Q::king_from, Q::king_to);
  occupancy_move(pos, Q::rook_from, Q::rook_to);

  finish_make(pos, ps, m, C);
  // Nothing was captured and no pawn moved, so the count goes on.
  ++pos->fifty_count;
}

template <bool SHORT>
inline int32_t make_castle(move_word m, position* pos) {
  if (move_side(m) == WHT)
    make_castle_side<WHT, SHORT>(m, pos);
  else
    make_castle_side<BLK, SHORT>(m, pos);
  return 0;
}

// One body serves both castlings and both sides: the record holds complete boards and the old king
// square, so no castling square is needed. The side is read after begin_unmake, when stm is the
// side that castled.
inline int32_t unmake_castle(position* pos) {
  const ply_state& ps = begin_unmake(pos);
  const uint32_t s = pos->stm;
  pos->ksq[s] = ps.save_ksq;
  restore_occupancy(pos, ps);
  pos->brdK[s] = ps.save_boards[0];
  pos->brdW[s] = ps.save_boards[1];
  pos->brdBC[s] = ps.save_boards[2];
  return 0;
}

// ---- promotion by a push

template <uint32_t K, uint32_t C>
inline void make_push_promotion_side(move_word m, position* pos) {
  // The class of the new piece, fixed by the kind.
  constexpr uint32_t R = pieces_of_kind(K).promoted;
  static_assert(K >= P_PROM_H && K <= P_PROM_S);
  const int from = move_from(m), to = move_to(m);
  ply_state& ps = make_record(pos);
  save_common(pos, ps);
  // Has to be stored before toggle_pawn_key changes phk.
  ps.save_phk = pos->phk;
  // The mover gains the new piece and gives up the pawn; unmake passes the same difference with
  // its terms swapped.
  add_material<C>(pos, class_value(R) - class_value(PAWN));
  count_piece<C, PAWN, -1>(pos);
  count_piece<C, R, +1>(pos);

  toggle_keys<C, PAWN>(pos, from);
  toggle_keys<C, R>(pos, to);
  // Only the from square is toggled, because no pawn stands on the to square afterwards.
  toggle_pawn_key<C>(pos, from);
  // No last-move bit is set in return: the move is neither a capture nor a double push.
  pos->pflg &= ~PFLG_LAST_MOVE;

  bitboard* promoted = boards_of<R>(pos);
  // Slots 0 to 2 hold pawns, promoted class and colour board, and unmake_push_promotion_side reads
  // them in that order.
  ps.save_boards[0] = pos->brdP[C];
  ps.save_boards[1] = promoted[C];
  ps.save_boards[2] = pos->brdBC[C];
  pos->brdP[C] &= clear_mask[from];
  promoted[C] |= set_mask[to];
  board_move(pos->brdBC[C], from, to);
  occupancy_move(pos, from, to);

  finish_make(pos, ps, m, C);
  // A pawn move is irreversible, so the count restarts.
  pos->fifty_count = 0;
}

// Copies key and boards back from the record, then undoes material and the two counts by opposite
// arithmetic, since those were never saved.
template <uint32_t K, uint32_t C>
inline void unmake_push_promotion_side(position* pos, const ply_state& ps) {
  constexpr uint32_t R = pieces_of_kind(K).promoted;
  pos->phk = ps.save_phk;
  restore_occupancy(pos, ps);
  pos->brdP[C] = ps.save_boards[0];
  boards_of<R>(pos)[C] = ps.save_boards[1];
  pos->brdBC[C] = ps.save_boards[2];
  add_material<C>(pos, class_value(PAWN) - class_value(R));
  count_piece<C, PAWN, +1>(pos);
  count_piece<C, R, -1>(pos);
}

template <uint32_t K>
inline int32_t make_push_promotion(move_word m, position* pos) {
  if (move_side(m) == WHT)
    make_push_promotion_side<K, WHT>(m, pos);
  else
    make_push_promotion_side<K, BLK>(m, pos);
  return 0;
}

template <uint32_t K>
inline int32_t unmake_push_promotion(position* pos) {
  const ply_state& ps = begin_unmake(pos);
  if (pos->stm == WHT)
    unmake_push_promotion_side<K, WHT>(pos, ps);
  else
    unmake_push_promotion_side<K, BLK>(pos, ps);
  return 0;
}

// ---- pawn push and quiet piece moves: one piece from -> to

template <uint32_t K, uint32_t C>
inline void make_quiet_side(move_word m, position* pos) {
  constexpr uint32_t M = pieces_of_kind(K).mover;
  static_assert(K >= P_MOVE && K <= K_MOVE);
  const int from = move_from(m), to = move_to(m);
  ply_state& ps = make_record(pos);
  save_common(pos, ps);
  if constexpr (M == KING) {
    // A king move must keep ksq in step with the king's board; the old square goes into the record
    // for unmake_quiet.
    ps.save_ksq = uint8_t(from);
    pos->ksq[C] = uint32_t(to);
  }

  toggle_keys<C, M>(pos, from);
  toggle_keys<C, M>(pos, to);
  if constexpr (M == PAWN) {
    // Only pawn moves save phk, and unmake_quiet reads it back under the same test.
    ps.save_phk = pos->phk;
    toggle_pawn_key<C>(pos, from);
    toggle_pawn_key<C>(pos, to);
  }

  uint32_t flags = pos->pflg & ~PFLG_LAST_MOVE;
  // A single push changes the square by 8 and a double push by 16, as in 52 (e2) to 36 (e4). abs
  // covers both colours, which move in opposite directions.
  if constexpr (M == PAWN) flags |= std::abs(from - to) > 8 ? uint32_t(F_double_push) : 0u;
  // Leaving a home square costs the castling right for good; moving back does not clear the bit.
  if constexpr (M == ROOK) flags |= own_corner_flags<C>(from);
  if constexpr (M == KING) flags |= king_home_flag<C>(from);
  pos->pflg = flags;

  bitboard* mover = boards_of<M>(pos);
  // Both boards are saved before board_move alters them; unmake_quiet expects the piece board in
  // slot 0 and the colour board in slot 1.
  ps.save_boards[0] = mover[C];
  ps.save_boards[1] = pos->brdBC[C];
  board_move(mover[C], from, to);
  board_move(pos->brdBC[C], from, to);
  occupancy_move(pos, from, to);

  finish_make(pos, ps, m, C);
  // Pawn moves restart the count and all other quiet moves extend it.
  if constexpr (M == PAWN)
    pos->fifty_count = 0;
  else
    ++pos->fifty_count;
}

template <uint32_t K>
inline int32_t make_quiet(move_word m, position* pos) {
  if (move_side(m) == WHT)
    make_quiet_side<K, WHT>(m, pos);
  else
    make_quiet_side<K, BLK>(m, pos);
  return 0;
}

// K selects only the mover's class. The side stays a run-time index, read after begin_unmake has
// made stm the mover's side again.
template <uint32_t K>
inline int32_t unmake_quiet(position* pos) {
  constexpr uint32_t M = pieces_of_kind(K).mover;
  const ply_state& ps = begin_unmake(pos);
  const uint32_t s = pos->stm;
  if constexpr (M == PAWN) pos->phk = ps.save_phk;
  if constexpr (M == KING) pos->ksq[s] = ps.save_ksq;
  restore_occupancy(pos, ps);
  boards_of<M>(pos)[s] = ps.save_boards[0];
  pos->brdBC[s] = ps.save_boards[1];
  return 0;
}

}  // namespace

// The template argument is SHORT: true moves the h-file rook, false the a-file rook.
int32_t make_castle_00(move_word m, position* pos) { return make_castle<true>(m, pos); }
int32_t unmake_castle_00(move_word, position* pos) { return unmake_castle(pos); }
int32_t make_castle_000(move_word m, position* pos) { return make_castle<false>(m, pos); }
int32_t unmake_castle_000(move_word, position* pos) { return unmake_castle(pos); }

int32_t make_p_prom_h(move_word m, position* pos) { return make_push_promotion<P_PROM_H>(m, pos); }
int32_t unmake_p_prom_h(move_word, position* pos) { return unmake_push_promotion<P_PROM_H>(pos); }
int32_t make_p_prom_w(move_word m, position* pos) { return make_push_promotion<P_PROM_W>(m, pos); }
int32_t unmake_p_prom_w(move_word, position* pos) { return unmake_push_promotion<P_PROM_W>(pos); }
int32_t make_p_prom_g(move_word m, position* pos) { return make_push_promotion<P_PROM_G>(m, pos); }
int32_t unmake_p_prom_g(move_word, position* pos) { return unmake_push_promotion<P_PROM_G>(pos); }
int32_t make_p_prom_s(move_word m, position* pos) { return make_push_promotion<P_PROM_S>(m, pos); }
int32_t unmake_p_prom_s(move_word, position* pos) { return unmake_push_promotion<P_PROM_S>(pos); }

int32_t make_p_move(move_word m, position* pos) { return make_quiet<P_MOVE>(m, pos); }
int32_t unmake_p_move(move_word, position* pos) { return unmake_quiet<P_MOVE>(pos); }
int32_t make_s_move(move_word m, position* pos) { return make_quiet<S_MOVE>(m, pos); }
int32_t unmake_s_move(move_word, position* pos) { return unmake_quiet<S_MOVE>(pos); }
int32_t make_g_move(move_word m, position* pos) { return make_quiet<G_MOVE>(m, pos); }
int32_t unmake_g_move(move_word, position* pos) { return unmake_quiet<G_MOVE>(pos); }
int32_t make_w_move(move_word m, position* pos) { return make_quiet<W_MOVE>(m, pos); }
int32_t unmake_w_move(move_word, position* pos) { return unmake_quiet<W_MOVE>(pos); }
int32_t make_h_move(move_word m, position* pos) { return make_quiet<H_MOVE>(m, pos); }
int32_t unmake_h_move(move_word, position* pos) { return unmake_quiet<H_MOVE>(pos); }
int32_t make_k_move(move_word m, position* pos) { return make_quiet<K_MOVE>(m, pos); }
int32_t unmake_k_move(move_word, position* pos) { return unmake_quiet<K_MOVE>(pos); }

// The side passes: keys and boards stay, the same placement is counted in the
// other side's half of the repetition table.
int32_t make_null_move(move_word m, position* pos) {
  ply_state& ps = make_record(pos);
  // The fields are stored one by one here, without save_common. No piece moves, so there is no
  // board to save.
  ps.save_hk1 = pos->hk1;
  ps.save_hk2 = pos->hk2;
  ps.save_pflg = pos->pflg;
  ps.save_fifty = pos->fifty_count;
  pos->pflg = (pos->pflg & ~PFLG_LAST_MOVE) | F_null_move;
  // The passing side is taken from pos->stm, so the side bit in m does not matter here.
  finish_make(pos, ps, m, pos->stm);
  ++pos->fifty_count;
  return 0;
}
int32_t unmake_null_move(move_word, position* pos) {
  // No board, king square or pawn key changed, so nothing is left to copy back after this call.
  begin_unmake(pos);
  return 0;
}
