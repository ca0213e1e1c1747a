#include "engine/idle_population.h"

#include <cstdio>

#include "board/table_memory.h"
#include "engine/logs.h"
#include "search/transposition.h"

population_pace idle_pace = {0, 0, 0, 0};

namespace {

constexpr int64_t SHORT_MEMORY_PAUSE_MS = 1000;
population_clock_source fake_clock_us = nullptr;

int64_t step_clock_us() { return fake_clock_us ? fake_clock_us() : clock_us(); }

// How far the tables are, for the log: in megabytes, or in kilobytes where
// they are smaller than one, so that a part which holds anything never
// reads as 0.
void how_far_text(char* out, size_t n, uint64_t ready, uint64_t bytes) {
  const bool small = bytes < uint64_t{1} << 20;
  const int shift = small ? 10 : 20;
  const auto in_units = [shift](uint64_t b) { return static_cast<unsigned long long>(b >> shift); };
  if (ready == 0)
    std::snprintf(out, n, "none of the tables' %llu %s is ready", in_units(bytes), small ? "kB" : "MB");
  else
    std::snprintf(out, n, "the tables stay at %llu of %llu %s", in_units(ready) ? in_units(ready) : 1ull,
                  in_units(bytes), small ? "kB" : "MB");
}

// Said once a run: how far the tables are ready, and why no further; by
// the function that met it.
void tell_stop(population why, const char* who) {
  int& told = why == population::refused ? idle_pace.refusal_told : idle_pace.shortage_told;
  if (told) return;
  told = 1;
  size_t ready = 0, bytes = 0;
  population_progress(&ready, &bytes);
  char how_far[96];
  how_far_text(how_far, sizeof how_far, ready, bytes);
  char line[300];
  memory_figures m = {0, 0};
  if (why == population::refused)
    std::snprintf(line, sizeof line, "%s() 01 - the system gave no more memory: %s\n", who, how_far);
  else if (memory_figures_source(&m) < 0)
    std::snprintf(line, sizeof line, "%s() 02 - the system tells no memory figures: %s\n", who, how_far);
  else
    std::snprintf(line, sizeof line,
                  "%s() 03 - %llu MB available, %llu MB kept for the machine: %s while memory is short\n", who,
                  static_cast<unsigned long long>(m.available >> 20),
                  static_cast<unsigned long long>(memory_reserve(m.total) >> 20), how_far);
  log_error(line, 1);
}

// Notes what a step (or the heads) came to: 1 while steps are left to make.
int after(population r, const char* who) {
  if (r == population::more) return 1;
  if (r == population::memory_short) {
    idle_pace.next_look_ms = clock_ms() + SHORT_MEMORY_PAUSE_MS;
    tell_stop(r, who);
  } else if (r == population::refused) {
    tell_stop(r, who);
  }
  return 0;
}

}  // namespace

void set_population_clock_source(population_clock_source source) { fake_clock_us = source; }

void populate_tables_at_start() {
  idle_pace.next_look_ms = 0;
  idle_pace.next_ponder_step_us = 0;
  after(populate_tables_ahead(TABLE_HEAD_BYTES), "populate_tables_at_start");
}

namespace {
// While memory is short, whether the figures may be looked at again.
bool look_due() { return idle_pace.next_look_ms == 0 || clock_ms() >= idle_pace.next_look_ms; }
}  // namespace

int populate_idle_step() {
  if (!population_left() || !look_due()) return 0;
  idle_pace.next_look_ms = 0;
  return after(populate_next(), "populate_idle_step");
}

int ponder_step_due() {
  return population_left() && look_due() && step_clock_us() >= idle_pace.next_ponder_step_us;
}

int populate_ponder_step() {
  const int64_t start = step_clock_us();
  if (!population_left() || !look_due() || start < idle_pace.next_ponder_step_us) return 0;
  idle_pace.next_look_ms = 0;
  const population r = populate_next();
  const int64_t end = step_clock_us();
  idle_pace.next_ponder_step_us = end + (end > start ? end - start : 0) * PONDER_PAUSE_FACTOR;
  after(r, "populate_ponder_step");
  return r == population::more || r == population::done;
}
