// The tarvish program as the tests run it when they must hold a run at a
// known point of its work on the book: TARVISH_BOOK_PAUSE names the point
// (see book_pause_hook) at which the run stops itself with SIGSTOP, holding
// its locks, until the test sends SIGCONT or SIGKILL. Otherwise it is the
// same program, built from the same engine code.
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "book/book_lock.h"
#include "engine/engine.h"

namespace {

const char* pause_at = nullptr;

void stop_at(const char* point) {
  if (std::strcmp(point, pause_at) == 0) std::raise(SIGSTOP);
}

}  // namespace

int main(int argc, char** argv) {
  pause_at = std::getenv("TARVISH_BOOK_PAUSE");
  if (pause_at) book_pause_hook = stop_at;
  return tarvish_main(argc, argv);
}
