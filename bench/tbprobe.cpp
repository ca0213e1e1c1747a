// Probes per second of whole tablebase look-ups (square lists, find table,
// index, probe) over a fixed list of 4-men positions: once straight after
// start-up (cold cache) and then repeatedly (warm cache).
//
// bench_tbprobe [tables-folder [cache-MB]]; the folder defaults to
// EGTB4TARVISH.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/board.h"
#include "egtb/egtb.h"

namespace {

// Measures tablebase probing on random positions that are all built before any timing starts. main
// fills the list, opens the tables, then calls run_pass once for the cold figure and WARM_PASSES
// times for the warm one. Each pass copies every entry into the global the_position and probes it.
// The order is essential: a probe made before the first pass would warm the cache and spoil the
// cold figure.
constexpr int POSITIONS = 20000;
constexpr int WARM_PASSES = 10;

struct bench_position {
  bitboard boards[6][2];  // by class, then colour
  uint32_t stm;
};

// The 4-men materials probed: White's men, then Black's (kings implied).
const char* const materials[][2] = {
    {"Q", "R"}, {"R", "P"}, {"P", "P"}, {"BN", ""}, {"Q", "Q"}, {"R", "N"}, {"PP", ""}, {"Q", "P"},
};

// Must not be zero, or the generator would return zero for ever.
uint64_t rng_state = 0x9E3779B97F4A7C15ull;
uint32_t next_random() {  // fixed-seed xorshift: the same list every run
  rng_state ^= rng_state << 13;
  rng_state ^= rng_state >> 7;
  rng_state ^= rng_state << 17;
  return uint32_t(rng_state >> 32);
}

int class_of(char c) { return int(std::strchr("PNBRQ", c) - "PNBRQ"); }

bool adjacent(int a, int b) {
  int dr = row_of(a) - row_of(b), df = file_of(a) - file_of(b);
  return dr >= -1 && dr <= 1 && df >= -1 && df <= 1;
}

// Draws positions until one fits: no two men share a square, no pawn stands on an end row and the
// kings do not touch. Whether a king is in check is not looked at.
void random_position(bench_position* p, const char* const material[2]) {
  for (;;) {
    std::memset(p, 0, sizeof *p);
    bitboard used = 0;
    auto place = [&](int cls, int colour) {
      for (;;) {
        int s = int(next_random() % 64);
        if ((used >> s) & 1) continue;
        if (cls == PAWN && (row_of(s) == 0 || row_of(s) == 7)) continue;
        used |= bitboard{1} << s;
        p->boards[cls][colour] |= bitboard{1} << s;
        return s;
      }
    };
    int wk = place(KING, WHT), bk = place(KING, BLK);
    // Starts the whole draw again; the boards and the used squares are cleared at the top of the
    // loop.
    if (adjacent(wk, bk)) continue;
    for (int colour = 0; colour < 2; ++colour)
      for (const char* m = material[colour]; *m; ++m) place(class_of(*m), colour);
    p->stm = next_random() & 1;
    return;
  }
}

// Sets only the piece boards, king squares and side to move, leaving the rest of the position as
// it was. The king squares are read back from the boards, so the copy comes first.
void load(const bench_position* p, position* pos) {
  // The order must match the class index in bench_position: pawn, knight, bishop, rook, queen,
  // king.
  bitboard* boards[6] = {pos->brdP, pos->brdS, pos->brdG, pos->brdW, pos->brdH, pos->brdK};
  for (int cls = 0; cls < 6; ++cls)
    for (int c = 0; c < 2; ++c) boards[cls][c] = p->boards[cls][c];
  pos->ksq[WHT] = uint32_t(lsb(pos->brdK[WHT]));
  pos->ksq[BLK] = uint32_t(lsb(pos->brdK[BLK]));
  pos->stm = p->stm;
}

bench_position list[POSITIONS];

struct pass_result {
  double seconds;
  long answered;
};

// The time includes load as well as the probe. Probes without an answer still count towards the
// rate; answered shows how many succeeded.
pass_result run_pass() {
  position* pos = &the_position;
  long answered = 0;
  auto start = std::chrono::steady_clock::now();
  for (const auto& p : list) {
    load(&p, pos);
    int moves;
    if (egtb_probe_moves(pos, TB_NO_EP, &moves) == TB_ANSWERED) ++answered;
  }
  std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
  return {d.count(), answered};
}

}  // namespace

int main(int argc, char** argv) {
  const char* folder = argc > 1 ? argv[1] : std::getenv("EGTB4TARVISH");
  int cache_mb = argc > 2 ? std::atoi(argv[2]) : 256;
  if (!folder) {
    std::fprintf(stderr, "bench_tbprobe: give a tables folder or set EGTB4TARVISH\n");
    return 2;
  }
  init_tables();
  constexpr int n_materials = int(sizeof materials / sizeof materials[0]);
  // Materials take turns, so neighbouring probes ask for different ones; 20000 positions over 8
  // materials give 2500 of each.
  for (int i = 0; i < POSITIONS; ++i) random_position(&list[i], materials[i % n_materials]);

  // A result below 4 is taken to mean that no 4-men tables were found.
  if (egtb_init(folder, cache_mb) < 4) {
    std::fprintf(stderr, "bench_tbprobe: no usable 4-men tables in %s\n", folder);
    return 2;
  }
  std::printf("%d positions of %d 4-men materials, cache %d MB\n", POSITIONS, n_materials, cache_mb);
  pass_result cold = run_pass();
  std::printf("cold: %.0f probes/s (one pass straight after start-up, %.3f s, %ld answered)\n",
              POSITIONS / cold.seconds, cold.seconds, cold.answered);
  double warm_seconds = 0;
  long warm_answered = 0;
  for (int i = 0; i < WARM_PASSES; ++i) {
    pass_result r = run_pass();
    warm_seconds += r.seconds;
    // Sums all warm passes, so it can reach ten times the cold count.
    warm_answered += r.answered;
  }
  // Ten passes of 20000 make 200000 probes; in 2 seconds that prints 100000 probes/s.
  std::printf("warm: %.0f probes/s (%d more passes, %.3f s, %ld answered)\n",
              double(POSITIONS) * WARM_PASSES / warm_seconds, WARM_PASSES, warm_seconds, warm_answered);
  return 0;
}
