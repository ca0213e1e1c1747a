// Search speed and signature: a fixed set of openings, middle games and
// endings, each searched from a fresh table to a fixed depth with no
// tablebases, no clock and no input. The total node count changes only
// when the search's behaviour does. bench/search compares two builds.
#include <sys/resource.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/board.h"
#include "board/repetition.h"
#include "engine/commands.h"
#include "engine/control.h"
#include "engine/game_history.h"
#include "engine/logs.h"
#include "engine/setup.h"
#include "eval/pawn_hash.h"
#include "search/search.h"

namespace {

// Runs an iterative-deepening search on each listed position and adds up nodes, user time and wall
// time. The engine's state is global, so main allocates the tables once, then for every position
// loads the board, clears what the previous search left behind and only then starts the clocks.
// The deepening runs from FIRST_ITERATION_DEPTH up to this depth, and ends sooner when an
// iteration reports a mate line. Node totals can be compared only between runs with the same depth
// and the same position list.
constexpr uint32_t DEPTH = 7;

// Each entry adds to the single node total, so adding, removing or editing one changes the
// signature even if the search is untouched.
const char* const positions[] = {
    // openings
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2",
    "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
    "r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3",
    "rnbqkb1r/pppp1ppp/5n2/4p3/2B1P3/8/PPPP1PPP/RNBQK1NR w KQkq - 2 3",
    "rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq c6 0 2",
    "rnbqkbnr/ppp1pppp/8/3p4/2PP4/8/PP2PPPP/RNBQKBNR b KQkq c3 0 2",
    "rnbqkb1r/pppppp1p/5np1/8/2PP4/8/PP2PPPP/RNBQKBNR w KQkq - 0 3",
    "rnbqkbnr/pppp1ppp/4p3/8/3PP3/8/PPP2PPP/RNBQKBNR b KQkq d3 0 2",
    "rnbqkbnr/pp2pppp/2p5/3p4/3PP3/8/PPP2PPP/RNBQKBNR w KQkq - 0 3",
    "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/3P1N2/PPP2PPP/RNBQK2R w KQkq - 1 5",
    "rnbqk2r/ppp1bppp/4pn2/3p4/2PP4/2N2N2/PP2PPPP/R1BQKB1R w KQkq - 4 5",
    // middle games
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r2q1rk1/pp2bppp/2n1bn2/3p4/3N4/2N1B3/PPPQBPPP/R4RK1 w - - 0 11",
    "r1bq1rk1/pp3ppp/2nbpn2/3p4/2PP4/2NBPN2/PP3PPP/R2QK2R w KQ - 0 8",
    "r2qr1k1/1b1nbppp/p2ppn2/1p6/3NP3/1BN1BP2/PPPQ2PP/2KR3R w - - 4 12",
    "r1b2rk1/2q1bppp/p2ppn2/1p6/3NP3/1BN1B3/PPP1QPPP/R4RK1 w - - 0 12",
    "2rq1rk1/pb1nbppp/1p2pn2/2pp4/2PP4/1PN1PN2/PB2BPPP/2RQ1RK1 w - - 0 11",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "r1bqr1k1/ppp2ppp/2np1n2/2b1p3/2B1P3/2PP1N2/PP1N1PPP/R1BQR1K1 w - - 2 8",
    "rn1qkb1r/pp2pppp/2p2n2/5b2/P1pP3N/2N5/1P2PPPP/R1BQKB1R b KQkq - 1 6",
    "r1bq1rk1/ppp1npbp/3p2p1/3Pp3/2P1P3/2N1BN2/PP2BPPP/R2QK2R b KQ - 2 9",
    "2kr3r/ppp2ppp/2n1bn2/2b1p3/4P3/2NP1N2/PPP1BPPP/R1B2RK1 w - - 4 9",
    "r3r1k1/pp3pbp/1qp3p1/2B5/2BP2b1/Q1n2N2/P4PPP/3R1K1R b - - 0 18",
    "3r1rk1/p1q2ppp/1pn1p3/2p5/2P1P3/P1Q1BP2/5P1P/R3KB1R w KQ - 0 17",
    "r1b1k2r/ppppnppp/2n2q2/2b5/3NP3/2P1B3/PP3PPP/RN1QKB1R w KQkq - 1 7",
    // endings
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "8/8/4k3/8/2p5/8/B2P2K1/8 w - - 0 1",
    "8/5pk1/6p1/8/8/6P1/5PK1/8 w - - 0 1",
    "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",
    "8/8/1p3k2/p1p5/P1P2K2/1P6/8/8 w - - 0 1",
    "4r1k1/5ppp/8/8/8/8/5PPP/2R3K1 b - - 0 1",
    "8/8/8/3k4/8/3K4/3P4/8 w - - 0 1",
    "8/6k1/8/8/3NB3/8/8/5K2 w - - 0 1",
    "5k2/8/4K3/4P3/8/8/8/8 w - - 0 1",
    "8/8/3k4/8/8/3K4/8/3R4 w - - 0 1",
    "2r3k1/pp3ppp/8/3N4/8/1P4P1/P4P1P/3R2K1 w - - 0 25",
    "8/p4pk1/1p4p1/3P4/8/1P3P1P/P4PK1/8 w - - 0 30",
    "8/3b2k1/6p1/3B4/5P2/6K1/8/8 w - - 0 40",
    "1r6/5pk1/6p1/8/P7/6P1/5PK1/1R6 w - - 0 35",
};

// Given to the engine as its polling clock, so polled time stands still and the speed of the
// machine does not enter through it.
int64_t frozen_clock() { return 0; }

// Processor time of this process in user mode: steadier than the wall clock
// on a machine that other jobs share.
double user_seconds() {
  // The figure covers the whole process since it started, so main takes differences. Two seconds
  // and 500000 microseconds give 2.5.
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_utime.tv_sec) + double(ru.ru_utime.tv_usec) * 1e-6;
}

}  // namespace

int main() {
  init_tables();
  // All tables must exist before the loop clears them; a negative result from any allocation ends
  // the run.
  if (ht_alloc_megabytes(16) < 0 || pht_alloc(1u << 16) < 0 || eht_alloc(1u << 16) < 0 || split_alloc() < 0) {
    std::fprintf(stderr, "bench_search: no memory for the hash tables\n");
    return 1;
  }
  set_poll_clock_source(frozen_clock);
  ctl_xboard = 1;
  post_enabled = 0;
  use_remembered_moves = 0;

  uint64_t total = 0;
  double seconds = 0, user = 0;
  int n = 0;
  for (const char* fen : positions) {
    const char* why = nullptr;
    // A position that cannot be parsed or loaded ends the run without totals, because a sum over
    // fewer positions would look like a change in the search.
    if (parse_fen(fen, FEN_SLOT, &why) != 0) {
      std::fprintf(stderr, "bench_search: bad FEN %s: %s\n", fen, why ? why : "");
      return 1;
    }
    free_undo_list();
    if (!load_test_position(FEN_SLOT)) {
      std::fprintf(stderr, "bench_search: illegal position %s\n", fen);
      return 1;
    }
    // Everything from here to the clocks resets state that would otherwise carry over from the
    // previous position and make its node count depend on the order of the list.
    clear_ht();
    clear_pht();
    clear_eht();
    clear_aged_ht();
    clear_kt();
    clear_history();
    // Takes the_position as it now stands, so it has to follow the load.
    rep3_insert(&the_position);
    clear_pvstack();
    std::memset(pv_table, 0, sizeof pv_table);
    std::memset(saved_pv_table, 0, sizeof saved_pv_table);
    std::memset(root_time_list, 0, sizeof root_time_list);
    root_time_parity = 0;
    neg_prevscore = neg_prevscore_older = 0;
    search_start_ms = clock_ms();

    // Fresh for each position and passed to every iteration; its node_sum is read once, after the
    // last one.
    search_progress sp;
    search_progress_start(&sp);
    // Started after the clearing, so neither clock counts the set-up.
    const auto t0 = std::chrono::steady_clock::now();
    const double u0 = user_seconds();
    for (uint32_t j = FIRST_ITERATION_DEPTH; j <= DEPTH; ++j) {
      iteration_result r{};
      run_iteration(j, &sp, &r, &the_position);
      // Stops deepening once a mate line is found, so such a position adds fewer nodes than a full
      // run to DEPTH.
      if (r.mate_line) break;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    user += user_seconds() - u0;
    total += sp.node_sum;
    ++n;
  }
  std::printf("positions %d depth %u\n", n, DEPTH);
  std::printf("nodes %" PRIu64 "\n", total);
  std::printf("user-seconds %.2f\n", user);
  std::printf("wall-seconds %.2f\n", seconds);
  // The rate uses user time, not wall time: 3000000 nodes in 1.5 user seconds print as 2000000. A
  // run too short to register any user time prints 0 instead of dividing by zero.
  std::printf("nodes/s %.0f\n", user > 0 ? double(total) / user : 0.0);
  return 0;
}
