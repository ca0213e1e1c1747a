// Tablebase start-up: find the tables, give the kit its cache.
#include "egtb/egtb_startup.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "egtb/kit.h"
#include "engine/logs.h"

int egtb_enabled = 0;
int egtb_max_pieces = 0;
void* egtb_cache = nullptr;

namespace {

int disable() {
  egtb_enabled = 0;
  egtb_max_pieces = 0;
  return 0;
}

// A cache larger than the machine's memory would only be granted on paper
// and fail later, in the middle of a game.
bool machine_can_give(uint64_t bytes) {
  long pages = sysconf(_SC_PHYS_PAGES);
  long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return true;
  return bytes <= uint64_t(pages) * uint64_t(page_size);
}

}  // namespace

int egtb_init(const char* paths, int cache_mb) {
  if (!paths) {
    paths = std::getenv("EGTB4TARVISH");
    if (!paths) {
      std::fputs("\n====>Environment variable EGTB4TARVISH not found!\n", stderr);
      log_error("====>Environment variable EGTB4TARVISH not found!\n", 1);
      return 0;
    }
  }
  egtb_max_pieces = tbkit_init(paths);
  if (egtb_max_pieces <= 3) return disable();

  // In 64 bits: 2048 MB and more do not fit an int.
  uint64_t bytes = cache_mb > 0 ? uint64_t(cache_mb) << 20 : 0;
  if (bytes == 0 || !machine_can_give(bytes)) return disable();
  std::free(egtb_cache);  // a second start-up replaces the first one's cache
  egtb_cache = std::malloc(bytes);
  if (!egtb_cache) return disable();
  if (!tbkit_set_cache(egtb_cache, bytes)) {
    std::free(egtb_cache);
    egtb_cache = nullptr;
    return disable();
  }
  egtb_enabled = 1;
  return egtb_max_pieces;
}
