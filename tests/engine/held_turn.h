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

namespace heldturn {

constexpr int64_t START_CS = 100000;

inline int64_t held_clock_ms() {
  return (START_CS + (iteration_depth <= 4 ? 0 : int64_t(csec_for_move))) * 10;
}

// The turn's settings, the clocks and the hooks, put back afterwards.
struct turn_guard {
  const int thinking = ctl_thinking, known = ctl_clocks_known, ponder = ponder_allowed, over = ctl_game_over;
  const int resign = resign_allowed, clear_after = clear_after_move_enabled, speed = speed_index;
  const int force = ctl_force;
  const int32_t color = engine_color;
  const uint32_t clock = clock_cs[0], csec = csec_for_move;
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
    clock_cs[0] = clock;
    csec_for_move = csec;
    move_start_cs = start;
    ctl_stopnow = ctl_time_elapsed = ctl_return_to_main = 0;
  }
};

// The engine, White, thinks on its own move with an hour on its clock and
// ten seconds for the move; no book, no pondering, no resigning.
inline void prepare_turn() {
  book_at_start = book_enabled = 0;
  ctl_game_over = 0;
  ctl_force = 0;
  ctl_clocks_known = 1;
  ponder_allowed = 0;
  resign_allowed = 0;
  speed_index = 0;  // the clock is read at every poll
  engine_color = WHT;
  clock_cs[WHT] = 360000;
  csec_for_move = 1000;
  move_start_cs = START_CS;
}

// For a hook at the clears after the engine's own move: the wait for the
// opponent that follows ends at once, so a turn that plays on returns
// instead of waiting for input that never comes.
inline void end_the_wait() { ctl_stopnow = ctl_return_to_main = 1; }

// The turn as the main loop starts it, on the held clock. Without a hook of
// the caller's, a move of the engine ends the turn after it.
inline void run_turn() {
  clear_after_move_enabled = 1;
  if (!own_move_clears_hook) own_move_clears_hook = end_the_wait;
  set_clock_ms_source(held_clock_ms);
  set_poll_clock_source(held_clock_ms);
  ctl_thinking = 1;
  think_or_ponder();
  set_clock_ms_source(nullptr);
  set_poll_clock_source(nullptr);
  own_move_clears_hook = nullptr;
}

}  // namespace heldturn
