// The node-counted clock check of the search.
#pragma once

#include <cstdint>

// How often (ms) the search looks for input. A front end that ends a game
// sends "result", "force" or "new" while the engine thinks; read a fifth of
// a second late, the old game's move reached the next game. A look costs
// one select when no line is waiting.
constexpr int64_t INPUT_POLL_MS = 2;

// arm 1 starts a new interval of speed_index / 10 quiescence nodes and
// always reports; arm 0 reads the clock only once the interval is used.
// Sets ctl_time_elapsed when the hard limit has passed. Returns 1 when the
// caller should look for input: on arming and every INPUT_POLL_MS.
int poll_clock(int arm);

// The clock poll_clock reads (milliseconds); tests put a fake one in.
using poll_clock_source = int64_t (*)();
void set_poll_clock_source(poll_clock_source source);  // nullptr: clock_ms
