// Killer moves and history counters.
#include "search/killers.h"

#include <cstring>

#include "board/move.h"
#include "search/frame.h"

// Remembers quiet moves that did well, to help order moves elsewhere. Each ply keeps a few killers
// in a ring, while history counts by side, half of the tree and move. run_iteration ages the
// counters and clears the deeper killers after each search.
uint32_t kt[PLY_RECORDS][KILLER_SLOTS];
uint8_t kt_slot[PLY_RECORDS];
uint32_t history[2][2][4096];

uint32_t history_half(uint32_t ply) { return ply <= iteration_depth / 2 ? 0 : 1; }

void store_killer(uint32_t move, uint32_t ply, const position* pos) {
  if (ply >= uint32_t(PLY_RECORDS)) return;
  uint32_t* k = kt[ply];
  // A known killer returns before the ring advances, so no slot holds a duplicate.
  for (int i = 0; i < KILLER_SLOTS; ++i)
    if (same_move(k[i], move)) return;
  if (move & MV_TACTICAL) return;
  if (pos->ply[ply].incheck) return;
  if (move_kind_of(move) == NULL_MOVE) return;
  k[kt_slot[ply]] = move;
  kt_slot[ply] = uint8_t((kt_slot[ply] + 1) % KILLER_SLOTS);
}

void update_history(uint32_t move, uint32_t shift, const position* pos) {
  if (move & (MV_TACTICAL | MV_BAD | MV_GOOD)) return;
  uint32_t ply = pos->crntply;
  int32_t d = int32_t(iteration_depth) + 2 - int32_t(ply);
  if (d < 0) d = 0;
  // At depth 10, ply 4 and shift 0, d is 8 and the bonus 512, doubled to 1024; the upper half
  // gains 1024 and the lower half 1024 / 32 - 1 = 31.
  int32_t bonus = (d * d * d) >> shift;
  if (ply <= iteration_depth) bonus *= 2;
  uint32_t* h0 = &history[pos->stm & 1][0][history_index(move)];
  uint32_t* h1 = &history[pos->stm & 1][1][history_index(move)];
  int32_t dd = d * d;
  if (history_half(ply) == 0) {
    *h0 += uint32_t(bonus);
    int32_t div = dd / 2 > 1 ? dd / 2 : 1;
    int32_t q = bonus / div;
    if (q > 0) *h1 += uint32_t(q - 1);
  } else {
    *h1 += uint32_t(bonus);
    int32_t q = dd < 4 ? bonus : bonus / (dd / 4);
    if (q > 0) *h0 += uint32_t(q - 1);
  }
}

void age_history() {
  // The side to move at the root keeps a quarter of its counts, the other side half. The w and b
  // totals follow this split, not the colours.
  uint32_t own = the_position.stm & 1;
  search_statistics& st = search_stats;
  for (int half = 0; half < 2; ++half) {
    for (int i = 0; i < 4096; ++i) {
      uint32_t& a = history[own][half][i];
      st.hist_w_sum += a;
      if (a > st.hist_w_max) st.hist_w_max = a;
      a >>= 2;
      uint32_t& b = history[own ^ 1][half][i];
      st.hist_b_sum += b;
      if (b > st.hist_b_max) st.hist_b_max = b;
      b >>= 1;
    }
  }
}

void clear_kt() {
  std::memset(kt, 0, sizeof kt);
  std::memset(kt_slot, 0, sizeof kt_slot);
}

void clear_history() { std::memset(history, 0, sizeof history); }

void clear_kt_deep() {
  for (int p = 2; p < PLY_RECORDS; ++p) {
    for (int i = 0; i < KILLER_SLOTS; ++i) kt[p][i] = 0;
    kt_slot[p] = 0;
  }
}

void shift_kt() {
  // Going upwards reads each row before it is overwritten.
  for (int p = 3; p < PLY_RECORDS; ++p)
    for (int i = 0; i < KILLER_SLOTS; ++i) kt[p - 2][i] = kt[p][i];
}

void clear_kt_slots() { std::memset(kt_slot, 0, sizeof kt_slot); }
