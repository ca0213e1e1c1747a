// tbprobe '<FEN>': the tablebase answer for a position, in moves, found the
// way the engine's search finds it. Tables are read from the directories in
// EGTB4TARVISH, as the engine reads them.
//
// Prints n (the side to move mates in n), -n (it is mated in n), 0 (draw)
// or "no value". Bad FEN or no table for the position: a reason on stderr
// and exit status 2.
#include <cstdio>
#include <cstdlib>

#include "board/board.h"
#include "egtb/egtb.h"
#include "engine/setup.h"

namespace {
constexpr int TOOL_CACHE_MB = 4;

int fail(const char* why) {
  std::fprintf(stderr, "tbprobe: %s\n", why);
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: tbprobe '<FEN>' (tables from EGTB4TARVISH)");
  init_tables();
  const char* why = "";
  if (parse_fen(argv[1], FEN_SLOT, &why) != 0) {
    std::fprintf(stderr, "tbprobe: bad FEN: %s\n", why);
    return 2;
  }
  load_board_string(&test_positions[FEN_SLOT]);
  const position* pos = &the_position;

  if (!std::getenv("EGTB4TARVISH")) return fail("EGTB4TARVISH is not set");
  if (egtb_init(nullptr, TOOL_CACHE_MB) == 0)
    return fail("no usable tablebases (none of 4 or more men) in EGTB4TARVISH");
  if (popcount(pos->brd) > egtb_max_pieces) return fail("no table for this material");

  int moves = 0;
  switch (egtb_probe_moves(pos, egtb_ep_square(pos), &moves)) {
    case TB_ANSWERED: std::printf("%d\n", moves); break;
    case TB_NOT_ANSWERED: std::printf("no value\n"); break;
    default: return fail("no table for this material");
  }
  return 0;
}
