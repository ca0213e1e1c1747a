#include "engine/game_repetition.h"

#include "board/castling_rights.h"
#include "board/move.h"
#include "engine/game_history.h"

namespace {

// File + 1 of the pawn that just made a double step when a pawn of the side
// to move stands beside it, else 0. Whether the capture would be legal is
// not asked: a position that might differ is counted apart, so no claim
// rests on a count the front end could find lower.
uint32_t en_passant_file(const position* pos) {
  if (!(pos->pflg & F_double_push) || pos->crntply == 0) return 0;
  const int to = move_to(pos->ply[pos->crntply - 1].move);
  const bitboard takers = pos->brdP[pos->stm & 1];
  const int file = file_of(to);
  const bool left = file > 0 && ((takers >> (to - 1)) & 1);
  const bool right = file < 7 && ((takers >> (to + 1)) & 1);
  return left || right ? uint32_t(file) + 1 : 0;
}

bool same_key(const game_key& a, const game_key& b) {
  return a.placement == b.placement && a.state == b.state;
}

}  // namespace

game_key game_key_of(const position* pos) {
  return {pos->hk1, (pos->stm & 1) | castling_rights(pos) << 1 | en_passant_file(pos) << 5};
}

int game_position_occurrences() {
  const game_key now = game_key_of(&the_position);
  int n = 1;
  for (const undo_record* r = undo_list; r; r = r->next)
    if (same_key(r->rep_key, now)) ++n;
  return n;
}

int game_repetition_claimable() { return game_position_occurrences() >= 3; }
