/*
 * Probes the tables for a whole position and works out its en-passant square. egtb_ep_square names
 * a square only when a pawn can capture without leaving its king attacked, which king_attacked
 * tests on an altered occupancy. Its answer is in the kit's numbering, the form egtb_probe_moves
 * hands to the index function.
 */
#include "egtb/probe_moves.h"

#include "board/board.h"
#include "egtb/kit.h"
#include "egtb/square_lists.h"

int egtb_probe_moves(const position* pos, int ep_square, int* moves) {
  int32_t *white, *black;
  tb_counters counts;
  egtb_build_lists(&white, &black, counts, pos);
  int table = tbkit_find_table(counts);
  if (table == 0) return TB_NO_TABLE;

  int side = int(pos->stm);
  int32_t* first = white;
  int32_t* second = black;
  int flag = 0;
  if (table < 0) {  // the table holds the material with the colours exchanged
    table = -table;
    side ^= 1;
    first = black;
    second = white;
    flag = 1;
  }
  if (!tbkit_file_present(table, side)) return TB_NO_TABLE;
  tb_index_fn index_fn = tbkit_index_fn(table, side);
  // The index function consumes the list entries, so the lists serve one call. The value is
  // relative to the side to move, so exchanged colours need no change of sign: 32765 gives 2,
  // -32765 gives -2.
  int r = L_TbtProbeTable(table, side, index_fn(table, first, second, ep_square, flag));
  if (r == TB_NO_VALUE) return TB_NOT_ANSWERED;
  *moves = r == 0 ? 0 : r > 0 ? TB_NO_VALUE - r : -TB_NO_VALUE - r;
  return TB_ANSWERED;
}

namespace {

bool on_board(int row, int file) { return row >= 0 && row < 8 && file >= 0 && file < 8; }
bool has(bitboard b, int row, int file) { return (b >> make_square(row, file)) & 1; }

// Whether the king of `side` on k would stand attacked with the occupancy
// occ, the other side's men being `enemy` (the captured pawn taken out).
bool king_attacked(const position* pos, uint32_t side, int k, bitboard occ, bitboard enemy) {
  uint32_t o = side ^ 1;
  int kr = row_of(k), kf = file_of(k);
  if (knight_attacks[k] & pos->brdS[o] & enemy) return true;
  if (king_attacks[k] & pos->brdK[o]) return true;
  // Black's pawns attack towards higher rows, so they stand one row above.
  int pr = kr + (o == BLK ? -1 : 1);
  for (int df : {-1, 1})
    if (on_board(pr, kf + df) && has(pos->brdP[o] & enemy, pr, kf + df)) return true;
  const bitboard straight = (pos->brdW[o] | pos->brdH[o]) & enemy;
  const bitboard diagonal = (pos->brdG[o] | pos->brdH[o]) & enemy;
  static const int dirs[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  for (int d = 0; d < 8; ++d) {
    const bitboard sliders = d < 4 ? straight : diagonal;
    for (int r = kr + dirs[d][0], f = kf + dirs[d][1]; on_board(r, f); r += dirs[d][0], f += dirs[d][1]) {
      // The first man met on a line decides: a slider of the right kind attacks, anything else
      // blocks.
      if (!has(occ, r, f)) continue;
      if (has(sliders, r, f)) return true;
      break;
    }
  }
  return false;
}

}  // namespace

int egtb_ep_square(const position* pos) {
  // With no move played there is no ply entry to read the pushed pawn's square from.
  if (!(pos->pflg & F_double_push) || pos->crntply == 0) return TB_NO_EP;
  const uint32_t side = pos->stm, o = side ^ 1;
  const int pushed = move_to(pos->ply[pos->crntply - 1].move);
  // The capturing pawn lands behind the pushed one: pushed 28 with White to move gives 20.
  const int target = side == WHT ? pushed - 8 : pushed + 8;
  if (!((pos->brdP[o] >> pushed) & 1) || target < 0 || target > 63) return TB_NO_EP;
  const bitboard victim = bitboard{1} << pushed;
  for (int df : {-1, 1}) {
    int f = file_of(pushed) + df;
    if (f < 0 || f > 7) continue;
    int from = make_square(row_of(pushed), f);
    if (!((pos->brdP[side] >> from) & 1)) continue;
    // Occupancy after the capture: both pawns leave the same row, which can open it to a slider
    // facing the king.
    bitboard occ = (pos->brd & ~victim & ~(bitboard{1} << from)) | (bitboard{1} << target);
    if (!king_attacked(pos, side, int(pos->ksq[side]), occ, pos->brdBC[o] & ~victim))
      return egtb_kit_square[target];
  }
  return TB_NO_EP;
}
