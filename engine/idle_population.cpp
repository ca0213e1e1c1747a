#include "engine/idle_population.h"

#include <cstdio>

#include "board/table_memory.h"
#include "engine/logs.h"
#include "search/transposition.h"

namespace {

constexpr int64_t SHORT_MEMORY_PAUSE_MS = 1000;
int64_t next_look_ms = 0;  // while memory is short, the next look
int shortage_told = 0;
int refusal_told = 0;

uint64_t megabytes(uint64_t bytes) { return bytes >> 20; }

// Said once a run: how far the tables are ready, and why no further.
void tell_stop(population why) {
  int& told = why == population::refused ? refusal_told : shortage_told;
  if (told) return;
  told = 1;
  size_t ready = 0, bytes = 0;
  population_progress(&ready, &bytes);
  char line[300];
  if (why == population::refused) {
    std::snprintf(line, sizeof line,
                  "populate_idle_step() 01 - the system gave no more memory: the tables stay at %llu of %llu MB\n",
                  static_cast<unsigned long long>(megabytes(ready)), static_cast<unsigned long long>(megabytes(bytes)));
  } else {
    memory_figures m = {0, 0};
    const int known = memory_figures_source(&m) == 0;
    std::snprintf(line, sizeof line,
                  "populate_idle_step() 02 - %s%llu MB available, %llu MB kept for the machine: the tables stay at "
                  "%llu of %llu MB while memory is short\n",
                  known ? "" : "no memory figures: ", static_cast<unsigned long long>(megabytes(m.available)),
                  static_cast<unsigned long long>(megabytes(memory_reserve(m.total))),
                  static_cast<unsigned long long>(megabytes(ready)), static_cast<unsigned long long>(megabytes(bytes)));
  }
  log_error(line, 1);
}

// Notes what a step (or the heads) came to: 1 while steps are left to make.
int after(population r) {
  if (r == population::more) return 1;
  if (r == population::memory_short) {
    next_look_ms = clock_ms() + SHORT_MEMORY_PAUSE_MS;
    tell_stop(r);
  } else if (r == population::refused) {
    tell_stop(r);
  }
  return 0;
}

}  // namespace

void populate_tables_at_start() {
  next_look_ms = 0;
  after(populate_tables_ahead(TABLE_HEAD_BYTES));
}

int populate_idle_step() {
  if (!population_left()) return 0;
  if (next_look_ms != 0) {
    if (clock_ms() < next_look_ms) return 0;
    next_look_ms = 0;
  }
  return after(populate_next());
}
