/*
 * Recomputes the redundant fields of a position from its twelve piece boards, and checks a
 * position whose fields were kept up to date step by step. Both derivations read the piece boards
 * and write separate fields, so they may run in either order once the boards are set. The check
 * runs them on a scratch copy of the boards, takes the keys from the scratch functions of
 * board/keys.h, and names the first field that disagrees.
 */
#include "board/derive.h"

#include "board/bits.h"
#include "board/keys.h"

position the_position;

void derive_occupancy(position* pos) {
  for (int c = 0; c < 2; ++c)
    pos->brdBC[c] = pos->brdK[c] | pos->brdH[c] | pos->brdW[c] | pos->brdG[c] | pos->brdS[c] | pos->brdP[c];
  pos->brd = pos->brdBC[WHT] | pos->brdBC[BLK];
  // The rotations read brd, so the union above must be complete first.
  pos->brd45r = rotate_to_45r(pos->brd);
  pos->brd45l = rotate_to_45l(pos->brd);
  pos->brd90l = rotate_to_90l(pos->brd);
}

void derive_material(position* pos) {
  auto pcs = [&](int c) {
    // Knights and bishops count alike, so one popcount of their union serves both. Four minors,
    // two rooks and a queen give 2400 + 1800 + 1800 = 6000.
    return 600 * popcount(pos->brdS[c] | pos->brdG[c]) + 900 * popcount(pos->brdW[c]) + 1800 * popcount(pos->brdH[c]);
  };
  pos->all_w_pcs = pcs(WHT);
  pos->all_b_pcs = pcs(BLK);
  pos->all_w_pawns = 200 * popcount(pos->brdP[WHT]);
  pos->all_b_pawns = 200 * popcount(pos->brdP[BLK]);
  // Signed from White's side: positive when White has more, whoever is to move.
  pos->material = pos->all_w_pcs + pos->all_w_pawns - pos->all_b_pcs - pos->all_b_pawns;
  pos->w_all_nb = popcount(pos->brdS[WHT] | pos->brdG[WHT]);
  pos->b_all_nb = popcount(pos->brdS[BLK] | pos->brdG[BLK]);
  pos->w_all_rq = popcount(pos->brdW[WHT] | pos->brdH[WHT]);
  pos->b_all_rq = popcount(pos->brdW[BLK] | pos->brdH[BLK]);
}

const char* check_position_invariants(const position* pos) {
  // Each square in at most one piece board.
  bitboard seen = 0;
  for (int c = 0; c < 2; ++c)
    for (uint32_t cls = PAWN; cls <= KING; ++cls) {
      bitboard b = piece_board(pos, cls)[c];
      // Tested before the sums, because a union merges a square held twice: a knight and a bishop
      // on one square would count as a single piece.
      if (b & seen) return "piece boards overlap";
      seen |= b;
    }

  // Being static, it keeps values from the previous call; that does no harm, since each field
  // compared below is derived anew from the boards copied here.
  static position fresh;  // too large for the stack of a sanitizer build
  fresh.brdK[0] = pos->brdK[0], fresh.brdK[1] = pos->brdK[1];
  fresh.brdH[0] = pos->brdH[0], fresh.brdH[1] = pos->brdH[1];
  fresh.brdW[0] = pos->brdW[0], fresh.brdW[1] = pos->brdW[1];
  fresh.brdG[0] = pos->brdG[0], fresh.brdG[1] = pos->brdG[1];
  fresh.brdS[0] = pos->brdS[0], fresh.brdS[1] = pos->brdS[1];
  fresh.brdP[0] = pos->brdP[0], fresh.brdP[1] = pos->brdP[1];
  derive_occupancy(&fresh);
  derive_material(&fresh);

  if (pos->hk1 != scratch_hk1(pos)) return "hk1";
  if (pos->hk2 != scratch_hk2(pos)) return "hk2";
  if (pos->phk != scratch_phk(pos)) return "phk";
  if (pos->material != fresh.material) return "material";
  if (pos->all_w_pcs != fresh.all_w_pcs) return "all_w_pcs";
  if (pos->all_b_pcs != fresh.all_b_pcs) return "all_b_pcs";
  if (pos->all_w_pawns != fresh.all_w_pawns) return "all_w_pawns";
  if (pos->all_b_pawns != fresh.all_b_pawns) return "all_b_pawns";
  if (pos->w_all_nb != fresh.w_all_nb) return "w_all_nb";
  if (pos->b_all_nb != fresh.b_all_nb) return "b_all_nb";
  if (pos->w_all_rq != fresh.w_all_rq) return "w_all_rq";
  if (pos->b_all_rq != fresh.b_all_rq) return "b_all_rq";
  if (pos->brdBC[WHT] != fresh.brdBC[WHT]) return "brdBC[WHT]";
  if (pos->brdBC[BLK] != fresh.brdBC[BLK]) return "brdBC[BLK]";
  if (pos->brd != fresh.brd) return "brd";
  if (pos->brd45r != fresh.brd45r) return "brd45r";
  if (pos->brd45l != fresh.brd45l) return "brd45l";
  if (pos->brd90l != fresh.brd90l) return "brd90l";
  for (int c = 0; c < 2; ++c) {
    // Exactly one king must be proved before lsb, which needs a non-empty board.
    if (popcount(pos->brdK[c]) != 1) return c == WHT ? "brdK[WHT]" : "brdK[BLK]";
    if (pos->ksq[c] != uint32_t(lsb(pos->brdK[c]))) return c == WHT ? "ksq[WHT]" : "ksq[BLK]";
  }
  return nullptr;
}
