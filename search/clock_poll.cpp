// Node-counted clock check: the hard time limit and the input cadence.
#include "search/clock_poll.h"

#include "engine/control.h"
#include "engine/logs.h"
#include "engine/speed_index.h"
#include "engine/time_alloc.h"
#include "engine/time_state.h"
#include "engine/turn.h"
#include "search/frame.h"

namespace {
// At a few tens of thousands of nodes a second (a loaded machine, a blitz
// game) 20000 nodes let the clock go unread for half a second; a reading
// costs next to nothing.
constexpr uint32_t MAX_POLL_INTERVAL = 1000;  // quiescence nodes
uint32_t poll_interval = 0;    // quiescence nodes between clock readings
uint32_t nodes_at_reading = 0;  // qsce_nodes at the last reading
int64_t last_report_ms = 0;     // time of the last "look for input" answer
poll_clock_source clock_source = nullptr;

int64_t read_clock() { return clock_source ? clock_source() : clock_ms(); }
}  // namespace

void set_poll_clock_source(poll_clock_source source) { clock_source = source; }

int poll_clock(int arm) {
  const uint32_t nodes = search_stats.qsce_nodes;
  if (arm == 0) {
    if (nodes - nodes_at_reading < poll_interval) return 0;
  } else {
    collect_speed_index();  // measured beside the first moves of a session
    poll_interval = speed_index > 0 ? uint32_t(speed_index / 10) : 0;
    // The speed index counts evaluations of one position, many times the
    // search's node rate: uncapped, the clock went unread for seconds and
    // the hard limit and the input came far too late.
    if (poll_interval > MAX_POLL_INTERVAL) poll_interval = MAX_POLL_INTERVAL;
  }
  nodes_at_reading = nodes;
  const int64_t now_ms = read_clock();

  if (ctl_thinking && (!ctl_xboard || ctl_clocks_known)) {
    int64_t elapsed = now_ms / 10 - move_start_cs;
    if (elapsed < 0) elapsed = 0;  // a start in the future has used no time
    bool passed;
    if (ctl_xboard) {
      // Raises made during the search obey the same clock cap as the
      // allotment; and once a move is in hand the clock's reserve is never
      // spent, however shallow the search still is.
      const uint32_t C = clock_cs[engine_color & 1];
      const uint32_t limit = move_time_limit_cs();
      // Under a minute the limit applies once any line is in hand: the turn
      // then searches every root move one ply deep before the first
      // iteration, which on a nearly empty clock outlasts the clock's share.
      const int deep_enough = saved_pv_depth > 4 || (C < SHORT_CLOCK_CS && saved_pv_depth > 0);
      // The reserve holds even in the first iteration: the root list always
      // has a legal move to play, and a shallow move beats a lost game.
      passed = (deep_enough && uint32_t(elapsed) > limit * 95u / 100u) || uint32_t(elapsed) > cap_to_clock(C, C);
    } else {
      passed = saved_pv_depth > 4 && elapsed > st_seconds * 100;
    }
    if (passed) {
      ctl_time_elapsed = 1;
      return 0;
    }
  }
  if (arm || now_ms - last_report_ms >= INPUT_POLL_MS) {
    last_report_ms = now_ms;
    return 1;
  }
  return 0;
}
