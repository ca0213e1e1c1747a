// perft '<FEN>' <depth> [--divide] [--check] [--no-bulk]
// Counts the leaves of the legal move tree; the last line is the count.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/board.h"
#include "engine/setup.h"
#include "engine/text.h"
#include "movegen/movegen.h"
#include "movegen/perft.h"

namespace {

// Turns a FEN and a depth from the command line into a leaf count: the arguments are checked
// first, then the position is loaded into the engine's live one and walked, in one total or split
// by root move. Results go to stdout and complaints to stderr. The exit code is 2 for refused
// input, 1 for a broken invariant and 0 for a finished count.
int usage_error(const char* why) {
  std::fprintf(stderr, "perft: %s (usage: perft '<FEN>' <depth> [--divide] [--check] [--no-bulk])\n", why);
  return 2;
}

void print_root_move(move_word m, uint64_t leaves, void*) {
  char text[MOVE_TEXT_MAX];
  std::printf("%" PRIu64 " %s\n", leaves, move2coord(m, text));
}

}  // namespace

int main(int argc, char** argv) {
  const char* fen = nullptr;
  const char* depth_text = nullptr;
  bool divide = false;
  // Bulk counting is on unless --no-bulk clears it, and --check only adds its bit: --check alone
  // runs with both, --check --no-bulk with checking alone, in either order.
  uint32_t flags = PERFT_BULK;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--divide") == 0) divide = true;
    else if (std::strcmp(a, "--check") == 0) flags |= PERFT_CHECK;
    else if (std::strcmp(a, "--no-bulk") == 0) flags &= ~PERFT_BULK;
    else if (a[0] == '-' && a[1] == '-') return usage_error("unknown option");
    else if (!fen) fen = a;
    else if (!depth_text) depth_text = a;
    else return usage_error("too many arguments");
  }
  if (!fen) return usage_error("missing FEN");
  if (!depth_text) return usage_error("missing depth");
  // strtol reports overflow only through errno and leaves it alone on success, so an older ERANGE
  // would refuse a good depth.
  errno = 0;
  char* end = nullptr;
  const long depth = std::strtol(depth_text, &end, 10);
  // The first test catches text with no number, the second trailing characters, as in "5x".
  if (end == depth_text || *end != '\0' || errno == ERANGE) return usage_error("depth is not a number");
  if (depth < 0) return usage_error("negative depth");
  if (depth > PERFT_MAX_DEPTH) return usage_error("depth above 40");

  init_tables();
  const char* why = nullptr;
  if (parse_fen(fen, FEN_SLOT, &why) != 0) {
    std::fprintf(stderr, "perft: bad FEN: %s\n", why ? why : "not accepted");
    return 2;
  }
  load_board_string(&test_positions[FEN_SLOT]);
  position* pos = &the_position;
  if (const char* bad = perft_unplayable(pos)) {
    std::fprintf(stderr, "perft: bad FEN: %s\n", bad);
    return 2;
  }

  perft_fault fault{};
  const uint64_t total = divide ? perft_divide(pos, int(depth), flags, &fault, print_root_move, nullptr)
                                : perft(pos, int(depth), flags, &fault);
  if (fault.found) {
    // Pushes out any buffered root move lines before the message on stderr.
    std::fflush(stdout);
    std::fprintf(stderr, "perft: invariant broken after %s of %s in %s: %s\n", fault.stage, fault.move, fault.fen,
                 fault.what);
    return 1;
  }
  std::printf("%" PRIu64 "\n", total);
  return 0;
}
