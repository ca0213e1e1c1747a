// The engine's turn run in the test's process on a clock the test holds:
// the clock stands still through the first iteration, then the move's time
// is used up, so the turn always ends after the same search.
#pragma once

#include <cstdint>

#include "engine/commands.h"
#include "engine/control.h"
#include "engine/game_history.h"
#include "engine/input.h"
#include "engine/logs.h"
#include "engine/startup.h"
#include "engine/time_alloc.h"
#include "engine/time_state.h"
#include "engine/turn.h"
#include "search/clock_poll.h"
#include "search/frame.h"
#include "tests/engine/turn_guard.h"

namespace heldturn {

constexpr int64_t START_CS = 100000;

inline int64_t held_clock_ms() {
  return (START_CS + (iteration_depth <= 4 ? 0 : int64_t(csec_for_move))) * 10;
}

using ::turn_guard;

// The engine, White, thinks on its own move with an hour on its clock and
// ten seconds for the move; no book, no pondering, no resigning.
inline void prepare_turn() {
  set_up_own_think();
  ctl_thinking = 0;  // run_turn starts the think
  engine_color = WHT;
  clock_cs[WHT] = 360000;
  csec_for_move = 1000;
  move_start_cs = START_CS;
}

// For a hook at the clears after the engine's own move: the wait for the
// opponent that follows ends at once, so a turn that plays on returns
// instead of waiting for input that never comes.
inline void end_the_wait() { ctl_stopnow = ctl_return_to_main = 1; }

// The turn as the main loop starts it, on the held clock or the caller's.
// Without a hook of the caller's, a move of the engine ends the turn after
// it.
inline void run_turn(int64_t (*clock)() = held_clock_ms) {
  clear_after_move_enabled = 1;
  if (!own_move_clears_hook) own_move_clears_hook = end_the_wait;
  set_clock_ms_source(clock);
  set_poll_clock_source(clock);
  ctl_thinking = 1;
  think_or_ponder();
  set_clock_ms_source(nullptr);
  set_poll_clock_source(nullptr);
  own_move_clears_hook = nullptr;
}

}  // namespace heldturn
