// FEN text into the parser; an accepted position must come out consistent
// and survive making and taking back every legal move (two plies deep).
#include <cstdint>
#include <cstring>

#include "board/derive.h"
#include "engine/setup.h"
#include "fuzz/fuzz_support.h"
#include "movegen/perft.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_init();
  init_test_positions();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The parser gets C text: cut at the first NUL like any caller would.
  char text[256];
  const size_t n = size < sizeof text - 1 ? size : sizeof text - 1;
  std::memcpy(text, data, n);
  text[n] = '\0';

  const test_position before = test_positions[FEN_SLOT];
  const char* reason = nullptr;
  if (parse_fen(text, FEN_SLOT, &reason) != 0) {
    if (!reason || !*reason) fuzz_fail("refused FEN without a reason:", text);
    if (std::memcmp(&before, &test_positions[FEN_SLOT], sizeof before) != 0)
      fuzz_fail("refused FEN changed its slot:", text);
    return 0;
  }

  load_board_string(&test_positions[FEN_SLOT]);
  if (const char* what = check_position_invariants(&the_position)) fuzz_fail("set-up position inconsistent:", what);
  if (!perft_unplayable(&the_position)) {
    perft_fault fault{};
    perft(&the_position, 2, PERFT_CHECK, &fault);
    if (fault.found) {
      std::fprintf(stderr, "%s %s after %s: %s\n", fault.fen, fault.move, fault.stage, fault.what);
      fuzz_fail("broken invariant in", text);
    }
  }

  // The game's way in: legality test, root lists.
  load_test_position(FEN_SLOT);
  if (const char* what = check_position_invariants(&the_position)) fuzz_fail("game position inconsistent:", what);
  fuzz_clear_logs();
  return 0;
}
