// The engine's turn settings and clocks as in-process turns change them,
// put back when the guard goes; also the test clocks, the turn's test hook
// and the stop flags.
#pragma once

#include <cstdint>

#include "engine/commands.h"
#include "engine/control.h"
#include "engine/logs.h"
#include "engine/startup.h"
#include "engine/time_alloc.h"
#include "engine/time_state.h"
#include "engine/turn.h"
#include "search/clock_poll.h"
#include "search/frame.h"

struct turn_guard {
  const int thinking = ctl_thinking, known = ctl_clocks_known, ponder = ponder_allowed, over = ctl_game_over;
  const int resign = resign_allowed, clear_after = clear_after_move_enabled, speed = speed_index;
  const int force = ctl_force;
  const int32_t color = engine_color;
  const uint32_t clocks[2] = {clock_cs[0], clock_cs[1]}, csec = csec_for_move;
  const int64_t start = move_start_cs;
  ~turn_guard() {
    own_move_clears_hook = nullptr;
    set_clock_ms_source(nullptr);
    set_poll_clock_source(nullptr);
    ctl_thinking = thinking;
    ctl_clocks_known = known;
    ponder_allowed = ponder;
    ctl_game_over = over;
    ctl_force = force;
    resign_allowed = resign;
    clear_after_move_enabled = clear_after;
    speed_index = speed;
    engine_color = color;
    clock_cs[0] = clocks[0];
    clock_cs[1] = clocks[1];
    csec_for_move = csec;
    move_start_cs = start;
    ctl_stopnow = ctl_time_elapsed = ctl_return_to_main = 0;
  }
};

// The engine thinks on its own move with clock values known: no book, no
// pondering, no resigning, no clears after its move, and the clock read at
// every poll.
inline void set_up_own_think() {
  book_at_start = book_enabled = 0;
  ctl_game_over = 0;
  ctl_force = 0;
  ctl_thinking = 1;
  ctl_clocks_known = 1;
  ponder_allowed = 0;
  resign_allowed = 0;
  clear_after_move_enabled = 0;
  speed_index = 0;
}
