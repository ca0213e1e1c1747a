// The tarvish program as the tests run it when they must hold a run at a
// known point of its work on the book, or make it too slow to search at a
// known depth. TARVISH_BOOK_PAUSE names the point (see book_pause_hook) at
// which the run stops itself with SIGSTOP, holding its locks, until the
// test sends SIGCONT or SIGKILL. TARVISH_SLOW_FROM_DEPTH=d stands for a
// machine that never gets through an iteration of depth d: from then on the
// search's clock reads a day late, so the search stops at the first clock
// reading of that iteration, the one its root makes before any move,
// however fast the machine really is. Otherwise it is the same program,
// built from the same engine code.
#include <csignal>
#include <cstdlib>
#include <cstring>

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

}  // namespace

int main(int argc, char** argv) {
  pause_at = std::getenv("TARVISH_BOOK_PAUSE");
  if (pause_at) book_pause_hook = stop_at;
  if (const char* d = std::getenv("TARVISH_SLOW_FROM_DEPTH")) {
    slow_depth = uint32_t(std::strtoul(d, nullptr, 10));
    if (slow_depth > 0) set_poll_clock_source(slow_clock_ms);
  }
  return tarvish_main(argc, argv);
}
