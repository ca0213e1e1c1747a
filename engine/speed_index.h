// The machine's speed index: evaluations of the start position in 1.2 s.
// In play the timing runs in a child process while the engine answers its
// front end, so the handshake never waits for it; the figure is taken
// over when it has come.
#pragma once

#include <cstdint>

// The whole measurement, here and now: sets up a new game, then returns
// 100 times the number of 100-evaluation batches in more than 1199 ms.
int measure_speed_index();

// The same measurement on tables of its own in a child process; this
// process goes on at once, with speed_index as it stands. Call it before
// the hash tables are allocated, so the child shares none of their pages.
void start_speed_measurement();

// After the tables are allocated: the untimed part of the measurement (the
// new game and the first evaluations), so that the engine's state is the
// one the measurement leaves behind; when no child could be started, the
// whole measurement, here.
void settle_after_speed_measurement();

// Takes the child's figure into speed_index once it has come; never waits.
void collect_speed_index();
