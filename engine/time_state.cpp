/*
 * Defines the shared time state of the turn with starting values.
 */
#include "engine/time_state.h"

uint32_t csec_for_move = 0;
int64_t move_start_cs = 0;
int64_t st_seconds = 600;
int32_t speed_index = 250000;
int32_t saved_pv_depth = 0;
