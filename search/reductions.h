// The reduction rows of later moves, shared by search_top and search_mid:
// R in 1/128 ply and the factor k of the move-count term, by ply and
// iteration depth.
#pragma once

#include <cstdint>

#include "search/frame.h"

struct late_move_row {
  int32_t R;
  double k;
};

// Reduction row of a later move, or R = 0 when none applies.
inline late_move_row reduction_row(uint32_t ply, uint32_t d) {
  const int32_t p = int32_t(ply), id = int32_t(d);
  if (p == 3 && id > 7) return {128, 0.0008};
  if ((p == 4 || p == 5) && id > 8) return {160, 0.00125};
  if ((p == 6 || p == 7) && id > 9) return {192, 0.00223};
  if (p >= 6 && p <= 9 && id > 11) return {224, 0.005};
  if ((p >= 6 && p <= 11 && id > 13) || (p >= 6 && p <= 13 && id > 15)) return {256, 0.0078};
  if (p > min32(16, id - 3) && id > 7) return {192, 0.005};
  if (p > min32(17, id - 2) && id >= 9) return {256, 0.005};
  return {0, 0.0};
}
