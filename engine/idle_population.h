// The tables come into memory while the engine's core is not needed for
// its own move. The search indexes only what is populated
// (board/table_memory.h): a bounded head at the start, then one step at a
// time while the engine waits for input or ponders, with the input looked
// at between steps. Every step is the engine's own thread's, so nothing the
// engine does ever waits for a step held up elsewhere, on a busy core or in
// the system's memory locks.
#pragma once

#include <cstdint>

// The start's part: the tables' heads, here and now.
void populate_tables_at_start();
// One step while the engine waits, when one is due: 1 when more are to come
// (look at the input, then ask again), 0 when there is none to make now.
// The memory available is looked at before each step: while too little is
// left above the reserve, population waits, and looks again a second later.
int populate_idle_step();
// One step inside a ponder search, when one is due: 1 when a step was made.
// Pondering is the opponent's time, and in a game whose engine ponders from
// its first move the only time the tables get; but a ponder search that
// finds the move it will play must keep its speed. After a step of d the
// next is due PONDER_PAUSE_FACTOR * d later, so the steps take a bounded
// share of the ponder search's time, however slow a busy core or memory new
// to the machine makes them.
constexpr int64_t PONDER_PAUSE_FACTOR = 10;
int populate_ponder_step();
// Whether populate_ponder_step would try a step now: cheap, for the callers
// that must look at the input first.
int ponder_step_due();
// What population keeps from one step to the next: while memory is short,
// the next look at the figures; the next ponder step; and whether each stop
// has been told, which is said once a run. Tests that fake a clock leave
// times here that the real clock may not reach for hours: they put back
// what they found.
struct population_pace {
  int64_t next_look_ms;  // 0: look at any time
  int64_t next_ponder_step_us;
  int shortage_told;
  int refusal_told;
};
extern population_pace idle_pace;
// The clock the ponder steps are timed on, in microseconds; tests put a
// fake one in (nullptr: the real one).
using population_clock_source = int64_t (*)();
void set_population_clock_source(population_clock_source source);
