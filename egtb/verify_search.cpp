// The tablebase probe's verification search and its quiescence. They make
// and unmake on the live position, rewrite the maps, check state and NCP
// list of every ply they visit (the current one included), count their
// nodes with the main search's and poll the clock like it.
#include "egtb/verify_search.h"

#include <cstdlib>

#include "board/bits.h"
#include "board/move.h"
#include "egtb/verify_movegen.h"
#include "engine/control.h"
#include "engine/input_hook.h"
#include "eval/evaluate.h"
#include "movegen/movegen.h"
#include "search/clock_poll.h"
#include "search/frame.h"

namespace {

constexpr int STOPPED = 32767;
// Deepest ply the quiescence generates at, whatever max_ply says: a make
// must stay within the ply records.
constexpr uint32_t QUIESCE_LAST_PLY = 45;

bool stopped_now() { return ctl_stopnow != 0 || ctl_time_elapsed != 0; }

void fresh_node(position* pos) {
  ply_state& ps = pos->ply[pos->crntply];
  ps.btbat.ready = 0;
  ps.incheck = 0;
  build_attack_maps(pos);
  compute_check_state(1, pos);
}

// Searches the NCP list in order. With exchange_test an MV_UNCLEAR capture
// that loses material by the exchange is passed over.
template <typename Child>
int search_list(int alpha, int beta, bool in_check, bool exchange_test, position* pos, Child child,
                bool* searched) {
  const move_list_block& lb = pos->ply[pos->crntply].lists;
  for (int i = 0; i < lb.cntNCP; ++i) {
    const move_word m = entry_move(lb.NCP[i]);
    if (!in_check && !is_legal_generated(m, pos)) continue;
    if (exchange_test && (m & MV_UNCLEAR)) {
      const int x = see(m, pos);
      if (pos->stm == WHT ? x < 0 : x > 0) continue;
    }
    const uint32_t k = move_kind_of(m);
    make_table[k](m, pos);
    const int v = child(alpha, beta, pos);
    unmake_table[k](m, pos);
    if (std::abs(v) == STOPPED) return STOPPED;
    if (v >= beta) return beta;
    *searched = true;
    if (v > alpha) alpha = v;
  }
  return alpha;
}

// Squares that two different units of colour c attack.
bitboard double_attacks(const btbat_maps& bt, uint32_t c) {
  const bitboard N = bt.atkAllS[c], B = bt.atkAllG[c], R = bt.atkAllW[c], Q = bt.atkAllH[c], K = bt.atkK[c];
  bitboard d = (bt.atkAllP[c] & (N | B | R | Q | K)) | (bt.atklP[c] & bt.atkrP[c]);
  d |= N & (K | Q | R | B);
  if (bt.cntS[c] > 1) d |= bt.atkS[c][0] & bt.atkS[c][1];
  d |= (K | Q | R) & B;
  d |= R & (K | Q);
  if (bt.cntW[c] > 1) d |= bt.atkW[c][0] & bt.atkW[c][1];
  d |= Q & K;
  return d;
}

// Men of the side not c that c's pieces take without loss: dearer or equal
// ones, undefended ones, and those on the squares in `outnumbered`.
void good_captures(const btbat_maps& bt, uint32_t c, bitboard outnumbered, const position* pos,
                   bitboard good[4][10], bitboard all[4]) {
  const uint32_t o = c ^ 1;
  const bitboard men = pos->brdBC[o] & ~pos->brdK[o];
  const bitboard loose = men & (~bt.atkBC[o] | outnumbered);
  const bitboard minors_up = pos->brdS[o] | pos->brdG[o] | pos->brdW[o] | pos->brdH[o];
  const bitboard worth[4] = {minors_up, minors_up, pos->brdW[o] | pos->brdH[o], pos->brdH[o]};
  const int n[4] = {bt.cntS[c], bt.cntG[c], bt.cntW[c], bt.cntH[c]};
  const bitboard* atk[4] = {bt.atkS[c], bt.atkG[c], bt.atkW[c], bt.atkH[c]};
  for (int k = 0; k < 4; ++k) {
    all[k] = 0;
    for (int i = 0; i < n[k]; ++i) {
      good[k][i] = atk[k][i] & (worth[k] | loose);
      all[k] |= good[k][i];
    }
  }
}

}  // namespace

const uint8_t tb_min_victim[64] = {
    7,                       // no move
    4, 3, 1, 1, 0,           // pawn takes queen .. pawn
    7,                       // en passant
    7, 7, 7, 7, 7, 7, 7, 7,  // captures with promotion
    7, 7, 7, 7, 7, 7, 7, 7,  //
    4, 3, 1, 1, 0,           // knight takes
    4, 3, 1, 1, 0,           // bishop takes
    4, 3, 1, 1, 0,           // rook takes
    4, 3, 1, 1, 0,           // queen takes
    4, 3, 1, 1, 0,           // king takes
    7, 7, 7, 7, 7, 7, 7, 7,  // castlings, promotions, quiet moves
    7, 7, 7, 7, 7, 7, 7, 7,  // quiet moves, null move, markers
};

void tb_build_quiesce_boards(tb_quiesce_boards* qb, const position* pos) {
  const btbat_maps& bt = pos->ply[pos->crntply].btbat;
  const uint32_t s = pos->stm, o = s ^ 1;
  qb->double_attack[WHT] = double_attacks(bt, WHT);
  qb->double_attack[BLK] = double_attacks(bt, BLK);
  good_captures(bt, s, qb->double_attack[s] & ~qb->double_attack[o], pos, qb->good[s], qb->good_all[s]);
  good_captures(bt, o, 0, pos, qb->good[o], qb->good_all[o]);
}

int tb_quiesce_lowest_victim(int alpha, int beta, int stand, const tb_quiesce_boards& qb,
                             const position* pos) {
  const btbat_maps& bt = pos->ply[pos->crntply].btbat;
  const uint32_t s = pos->stm, o = s ^ 1;
  const int margin = alpha - stand;
  if (margin > 1999) return TB_QS_STAND;
  if (margin <= 350) {
    if (stand < beta) return 0;
    const bitboard own_men = pos->brdBC[s] & ~pos->brdK[s];
    const bitboard threats = qb.good_all[o][0] | qb.good_all[o][1] | qb.good_all[o][2] | qb.good_all[o][3] |
                             (bt.atkAllP[o] & own_men) | (bt.atkK[o] & own_men & ~bt.atkBC[s]);
    return threats ? 0 : TB_QS_BETA;
  }
  // Far below alpha only a big enough gain can help: a capture of a dear
  // enough piece within reach, or a pawn that can promote.
  const bitboard G = qb.good_all[s][0] | qb.good_all[s][1] | qb.good_all[s][2] | qb.good_all[s][3] |
                     bt.atkK[s] | bt.atkAllP[s];
  const bitboard seventh = s == WHT ? 0x000000000000FF00ull : 0x00FF000000000000ull;
  const bitboard runners = pos->brdP[s] & seventh;
  const bitboard ahead = s == WHT ? runners >> 8 : runners << 8;
  const bool promotes = runners && !(ahead & pos->brd);
  const uint32_t k = margin > 1100 ? QUEEN : margin > 800 ? ROOK : KNIGHT;
  const bitboard dear = k == QUEEN  ? pos->brdH[o]
                        : k == ROOK ? pos->brdW[o] | pos->brdH[o]
                                    : pos->brdS[o] | pos->brdG[o] | pos->brdW[o] | pos->brdH[o];
  return (G & dear) || promotes ? int(k) : TB_QS_STAND;
}

int egtb_verify_search(int alpha, int beta, int depth, position* pos) {
  const uint32_t p = pos->crntply;
  ply_state& ps = pos->ply[p];
  ps.lists.cntNCP = ps.lists.rdNCP = 0;
  if ((++search_stats.mid_nodes & 0xff) == 0 && poll_clock(0) == 1) handle_input();
  if (stopped_now()) return STOPPED;
  fresh_node(pos);
  const bool in_check = ps.incheck != 0;
  if (in_check) {
    egtb_gen_evasions(pos);
  } else {
    egtb_gen_captures(tb_btbat_capture_boards(ps.btbat, pos->stm), TB_ALL_VICTIMS, 0, pos);
    list_sort_by_key(ps.lists.NCP, ps.lists.cntNCP);
    egtb_gen_quiets(pos);
  }
  if (p > max_ply || p >= MAX_MAKE_PLY) return evaluate(-32000, 32000, pos);
  bool searched = false;
  const int r = search_list(
      alpha, beta, in_check, false, pos,
      [depth](int a, int b, position* q) {
        if (depth == 0) return -egtb_verify_quiesce(-b, -a, q);
        return -egtb_verify_search(-b, -a, depth < 0 ? 0 : depth - 1, q);
      },
      &searched);
  if (r == STOPPED || r >= beta || searched) return r;
  return in_check ? mated_score(p) : 0;
}

int egtb_verify_quiesce(int alpha, int beta, position* pos) {
  const uint32_t p = pos->crntply;
  ply_state& ps = pos->ply[p];
  ps.lists.cntNCP = ps.lists.rdNCP = 0;
  if ((++search_stats.qsce_nodes & 0x3ff) == 0 && poll_clock(0) == 1) handle_input();
  if (stopped_now()) return STOPPED;
  fresh_node(pos);
  const int stand = evaluate(-32000, 32000, pos);
  if (p > QUIESCE_LAST_PLY) return stand;
  const bool in_check = ps.incheck != 0;
  if (in_check) {
    egtb_gen_evasions(pos);
  } else {
    tb_quiesce_boards qb;
    tb_build_quiesce_boards(&qb, pos);
    // Right after a capture there is no stand-pat cut: the recapture that
    // restores the balance must be seen.
    const move_word last = pos->ply[p - 1].move;
    int k;
    if (last & MV_TACTICAL) {
      k = tb_min_victim[move_kind_of(last)];
    } else {
      k = tb_quiesce_lowest_victim(alpha, beta, stand, qb, pos);
      if (k == TB_QS_STAND) return stand;
      if (k == TB_QS_BETA) return beta;
    }
    const uint32_t s = pos->stm;
    const tb_capture_boards good = {
        {qb.good[s][0], qb.good[s][1], qb.good[s][2], qb.good[s][3]},
        {qb.good_all[s][0], qb.good_all[s][1], qb.good_all[s][2], qb.good_all[s][3]}};
    egtb_gen_captures(good, uint32_t(k), qb.double_attack[s], pos);
    list_sort_by_key(ps.lists.NCP, ps.lists.cntNCP);
  }
  if (ps.lists.cntNCP == 0) return in_check ? mated_score(p) : stand;
  bool searched = false;
  const int r = search_list(
      alpha, beta, in_check, !in_check, pos,
      [](int a, int b, position* q) { return -egtb_verify_quiesce(-b, -a, q); }, &searched);
  if (r == STOPPED || r >= beta || searched) return r;
  return stand;
}
