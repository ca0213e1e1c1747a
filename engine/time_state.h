// Time state of the turn that the search reads: the move's allotment, when
// its time started, the fixed time per move outside xboard mode and the
// machine's speed.
#pragma once

#include <cstdint>

extern uint32_t csec_for_move;  // centiseconds for the move
extern int64_t move_start_cs;   // centisecond time at which the move's time started
extern int64_t st_seconds;      // seconds per move outside xboard mode
extern int32_t speed_index;     // evaluations per measuring period
extern int32_t saved_pv_depth;  // depth of the last saved principal variation
