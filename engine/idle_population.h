// The tables come into memory while the engine has nothing else to do. The
// search indexes only what is populated (board/table_memory.h): a bounded
// head at the start, then one step at a time while the engine waits for
// input, with the input looked at between steps. Every step is the engine's
// own thread's, so nothing the engine does ever waits for a step held up
// elsewhere, on a busy core or in the system's memory locks.
#pragma once

// The start's part: the tables' heads, here and now.
void populate_tables_at_start();
// One step while the engine waits, when one is due: 1 when more are to come
// (look at the input, then ask again), 0 when there is none to make now.
// The memory available is looked at before each step: while too little is
// left above the reserve, population waits, and looks again a second later.
int populate_idle_step();
