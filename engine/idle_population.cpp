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

// Said once a run: how far the tables are ready, and why no further; by
// the function that met it.
void tell_stop(population why, const char* who) {
  int& told = why == population::refused ? refusal_told : shortage_told;
  if (told) return;
  told = 1;
  size_t ready = 0, bytes = 0;
  population_progress(&ready, &bytes);
  const unsigned long long have = megabytes(ready), all = megabytes(bytes);
  char line[300];
  memory_figures m = {0, 0};
  if (why == population::refused)
    std::snprintf(line, sizeof line,
                  "%s() 01 - the system gave no more memory: the tables stay at %llu of %llu MB\n", who, have,
                  all);
  else if (memory_figures_source(&m) < 0)
    std::snprintf(line, sizeof line,
                  "%s() 02 - the system tells no memory figures: the tables stay at %llu of %llu MB\n", who,
                  have, all);
  else
    std::snprintf(
        line, sizeof line,
        "%s() 03 - %llu MB available, %llu MB kept for the machine: the tables stay at %llu of %llu MB "
        "while memory is short\n",
        who, static_cast<unsigned long long>(megabytes(m.available)),
        static_cast<unsigned long long>(megabytes(memory_reserve(m.total))), have, all);
  log_error(line, 1);
}

// Notes what a step (or the heads) came to: 1 while steps are left to make.
int after(population r, const char* who) {
  if (r == population::more) return 1;
  if (r == population::memory_short) {
    next_look_ms = clock_ms() + SHORT_MEMORY_PAUSE_MS;
    tell_stop(r, who);
  } else if (r == population::refused) {
    tell_stop(r, who);
  }
  return 0;
}

}  // namespace

void populate_tables_at_start() {
  next_look_ms = 0;
  after(populate_tables_ahead(TABLE_HEAD_BYTES), "populate_tables_at_start");
}

int populate_idle_step() {
  if (!population_left()) return 0;
  if (next_look_ms != 0) {
    if (clock_ms() < next_look_ms) return 0;
    next_look_ms = 0;
  }
  return after(populate_next(), "populate_idle_step");
}
