// Evaluation speed: a fixed set of positions (the perft positions and
// seeded random walks from them) evaluated many times with the full window,
// once with the pawn hash warm and once with every probe missing.
#include "eval/eval.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "board/board.h"
#include "engine/setup.h"
#include "movegen/legality.h"

namespace {

const char* const starts[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
};
constexpr int WALKS = 500;  // per start position
constexpr int PASSES = 200;

// Only the head of the position: keys, boards and counters.
struct snapshot {
  unsigned char head[POSITION_HEAD_BYTES];
};

std::vector<snapshot> build_positions() {
  std::vector<snapshot> out;
  std::mt19937 rng(7);
  move_word moves[LEGAL_MOVES_MAX];
  for (const char* fen : starts) {
    for (int w = 0; w < WALKS; ++w) {
      if (parse_fen(fen, FEN_SLOT) != 0) continue;
      load_board_string(&test_positions[FEN_SLOT]);
      position* pos = &the_position;
      const int length = int(rng() % 20);
      for (int i = 0; i < length; ++i) {
        const int n = legal_moves(pos, moves, LEGAL_MOVES_MAX);
        if (n == 0) break;
        const move_word m = moves[rng() % unsigned(n)];
        make_table[move_kind_of(m)](m, pos);
      }
      update_game_phase(pos);
      snapshot s;
      std::memcpy(s.head, pos, POSITION_HEAD_BYTES);
      out.push_back(s);
    }
  }
  return out;
}

// The position as a search would evaluate it at ply 1.
void restore(const snapshot& s) {
  position* pos = &the_position;
  std::memcpy(static_cast<void*>(pos), s.head, POSITION_HEAD_BYTES);
  pos->crntply = 1;
  pos->ply[1].save_pflg = pos->pflg;
  pos->ply[1].btbat.ready = 0;
  pos->ply[1].lists.pk.remaining = 0;
}

// Empties the slots the probe of this position would look at.
void forget_structure() {
  const uint32_t n = pht_entries;
  const uint32_t first = the_position.phk % n;
  for (uint32_t i = 0; i < 4; ++i) pht[(first + i) % n] = pht_entry{};
}

double run(const std::vector<snapshot>& set, bool cold, long* checksum) {
  const auto t0 = std::chrono::steady_clock::now();
  long sum = 0;
  for (int p = 0; p < PASSES; ++p) {
    for (const snapshot& s : set) {
      restore(s);
      if (cold) forget_structure();
      lps = LPS_START;
      sum += evaluate(-32000, 32000, &the_position);
    }
  }
  *checksum = sum;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  init_tables();
  if (pht_alloc(1 << 16) != 0) {
    std::fprintf(stderr, "cannot allocate the pawn hash\n");
    return 1;
  }
  if (parse_fen(starts[0], FEN_SLOT) != 0) return 1;
  load_board_string(&test_positions[FEN_SLOT]);
  recompute_phase_tables();
  const std::vector<snapshot> set = build_positions();
  const double evals = double(set.size()) * PASSES;

  long warm_sum = 0, cold_sum = 0;
  run(set, false, &warm_sum);  // fill the pawn hash
  const double warm = run(set, false, &warm_sum);
  const double cold = run(set, true, &cold_sum);
  std::printf("%zu positions x %d passes\n", set.size(), PASSES);
  std::printf("pawn hash warm: %.0f evaluations/s\n", evals / warm);
  std::printf("pawn hash cold: %.0f evaluations/s\n", evals / cold);
  if (warm_sum != cold_sum) {
    std::printf("warm and cold scores differ: %ld vs %ld\n", warm_sum, cold_sum);
    return 1;
  }
  return 0;
}
