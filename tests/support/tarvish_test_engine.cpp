// The tarvish program as the tests run it when they must hold a run at a
// known point of its work on the book, make it too slow to search at a
// known depth, or give it less memory than the machine has.
// TARVISH_BOOK_PAUSE names the point (see book_pause_hook) at which the run
// stops itself with SIGSTOP, holding its locks, until the test sends
// SIGCONT or SIGKILL. TARVISH_SLOW_FROM_DEPTH=d stands for a machine that
// never gets through an iteration of depth d: from then on the search's
// clock reads a day late, so the search stops at the first clock reading of
// that iteration, the one its root makes before any move, however fast the
// machine really is. TARVISH_AVAILABLE_MB=n stands for a machine with n MB
// available at the start: what the engine takes into memory since then
// comes off it. Otherwise it is the same program, built from the same
// engine code.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/table_memory.h"
#include "book/book_lock.h"
#include "engine/engine.h"
#include "engine/logs.h"
#include "search/clock_poll.h"
#include "search/frame.h"

namespace {

const char* pause_at = nullptr;
uint32_t slow_depth = 0;
constexpr int64_t DAY_MS = 24 * 3600 * 1000;

void stop_at(const char* point) {
  if (std::strcmp(point, pause_at) == 0) std::raise(SIGSTOP);
}

int64_t slow_clock_ms() { return clock_ms() + (iteration_depth >= slow_depth ? DAY_MS : 0); }

uint64_t available_at_start = 0;
uint64_t resident_at_start = 0;

uint64_t resident_bytes() {
  unsigned long long size = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  const int n = std::fscanf(f, "%llu %llu", &size, &resident);
  std::fclose(f);
  return n == 2 ? resident * uint64_t(sysconf(_SC_PAGESIZE)) : 0;
}

int made_up_memory(memory_figures* out) {
  if (read_system_memory_figures(out) < 0) return -1;
  const uint64_t now = resident_bytes();
  const uint64_t grown = now > resident_at_start ? now - resident_at_start : 0;
  out->available = available_at_start > grown ? available_at_start - grown : 0;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  pause_at = std::getenv("TARVISH_BOOK_PAUSE");
  if (pause_at) book_pause_hook = stop_at;
  if (const char* d = std::getenv("TARVISH_SLOW_FROM_DEPTH")) {
    slow_depth = uint32_t(std::strtoul(d, nullptr, 10));
    if (slow_depth > 0) set_poll_clock_source(slow_clock_ms);
  }
  if (const char* mb = std::getenv("TARVISH_AVAILABLE_MB")) {
    available_at_start = uint64_t(std::strtoull(mb, nullptr, 10)) << 20;
    resident_at_start = resident_bytes();
    memory_figures_source = made_up_memory;
  }
  return tarvish_main(argc, argv);
}
