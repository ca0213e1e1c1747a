// Globals of the search frame.
#include "search/frame.h"

#include <cstring>

// Holds the state shared by the search routines, passes best lines up from child to parent and
// resets the counters between iterations.
uint32_t iteration_depth = 0;
uint32_t MTPLY = 0;
uint32_t SSPLIT = 0;
uint32_t GTM = 0;
uint32_t max_ply = 45;  // 35 once play has started

int ctl_time_elapsed = 0;
int ctl_split_abort = 0;

uint32_t pv_table[PV_SIZE][PV_SIZE];
pv_stack pvstack;
search_statistics search_stats;

void pv_take_child_line(uint32_t ply, uint32_t move) {
  if (ply >= uint32_t(PV_SIZE)) return;
  // At iteration depth 12 columns up to 22 are copied; words further right stay as they were.
  uint32_t last = iteration_depth + PV_SPARE;
  if (last > uint32_t(PV_SIZE - 1)) last = PV_SIZE - 1;
  if (ply + 1 < uint32_t(PV_SIZE))
    for (uint32_t k = last; k > ply; --k) pv_table[ply][k] = pv_table[ply + 1][k];
  pv_table[ply][ply] = move;
}

void clear_pvstack() { std::memset(&pvstack, 0, sizeof pvstack); }

void reset_search_stats() {
  uint32_t kept = search_stats.pht_usage;
  search_stats = search_statistics{};
  search_stats.pht_usage = kept;
}
