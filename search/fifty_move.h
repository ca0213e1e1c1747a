// The fifty-move draw as the searches score it. The game claims it as soon as
// 100 reversible plies stand on the board, so a search that scored it any
// later would let a side ahead walk into the claim, and a side behind miss
// it. Mate on the hundredth ply still comes first.
#pragma once

#include "board/position.h"
#include "movegen/attacks.h"
#include "movegen/generators.h"

constexpr uint16_t FIFTY_MOVE_PLIES = 100;

// The side to move is in check and nothing answers it. The evasions are
// listed into the ply's own lists, which the node refills if it goes on;
// the ply's maps may be stale when a node comes here, so all are rebuilt.
inline bool side_to_move_mated(position* pos) {
  ply_state& ps = pos->ply[pos->crntply];
  ps.TrgtK.ready = 0;
  if (!is_in_check(pos)) return false;
  ps.btbat.ready = 0;
  build_attack_maps(pos);
  compute_check_state(0, pos);
  move_list_block& lb = ps.lists;
  lb.rdCP1 = lb.cntCP1 = lb.rdCP2 = lb.cntCP2 = 0;
  gen_evasions(0, pos);
  return lb.cntCP1 == 0;
}

// The draw can be claimed here: the count has run out and the position is
// not mate. A mate is left to the node, which finds no move as at any count.
inline bool fifty_move_draw(position* pos) {
  return pos->fifty_count >= FIFTY_MOVE_PLIES && !side_to_move_mated(pos);
}
