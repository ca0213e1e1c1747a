// Perft speed: the start position to depth 6 and Kiwipete to depth 5 with
// bulk counting, and the time of Debian's stockfish on the same counts when
// it is installed.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "board/board.h"
#include "engine/setup.h"
#include "movegen/perft.h"

namespace {

// Times perft on fixed positions and, where a stockfish binary is found, times that program on the
// same FEN and depth. For each case main parses the FEN into a slot, loads it into the global
// the_position and counts from there, so the load must come before the count. time_stockfish then
// runs a fresh child process per case and talks to it through two pipes. Times add up over the
// cases for a final ratio, where a value below 1 means this program was faster.
struct bench_case {
  const char* name;
  const char* fen;
  int depth;
  uint64_t expected;
};

// A count that differs from expected is marked "(WRONG)" in the output; the run goes on.
const bench_case cases[] = {
    {"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 6, 119060324},
    {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5, 193690690},
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string find_stockfish() {
  if (access("/usr/games/stockfish", X_OK) == 0) return "/usr/games/stockfish";
  const char* path = std::getenv("PATH");
  if (!path) return "";
  std::string p(path);
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string candidate = p.substr(start, end - start) + "/stockfish";
    // Empty PATH entries are skipped. For "/usr/bin:" the second round has start and end both at
    // 9, finds nothing to try, and start becomes 10, which ends the loop.
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Seconds the program takes for the count, timed from the command to the
// node total, its start-up excluded.
double time_stockfish(const std::string& exe, const bench_case& c, uint64_t* nodes) {
  int to_child[2], from_child[2];
  if (pipe(to_child) != 0) return -1;
  if (pipe(from_child) != 0) {
    close(to_child[0]);
    close(to_child[1]);
    return -1;
  }
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    // The child drops the parent's ends; if it kept the write end of its own input, it could never
    // see end of file there.
    close(to_child[1]);
    close(from_child[0]);
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit skips the exit handlers and the stdio buffers copied from
    // the parent, which would otherwise be written twice.
    _exit(127);
  }
  // Without closing the child's write end here, reading would never reach end of file after the
  // child exits.
  close(to_child[0]);
  close(from_child[1]);
  FILE* in = fdopen(from_child[0], "r");
  FILE* out = fdopen(to_child[1], "w");
  double t = -1;
  if (in && out) {
    char line[512];
    std::fputs("uci\nisready\n", out);
    // A stream on a pipe is fully buffered, so without the flush the child would not get the
    // commands and both sides would wait.
    std::fflush(out);
    while (std::fgets(line, sizeof line, in) && std::strncmp(line, "readyok", 7) != 0) {
    }
    std::fprintf(out, "position fen %s\ngo perft %d\n", c.fen, c.depth);
    std::fflush(out);
    const auto t0 = std::chrono::steady_clock::now();
    while (std::fgets(line, sizeof line, in)) {
      if (std::strncmp(line, "Nodes searched:", 15) == 0) {
        t = seconds_since(t0);
        *nodes = std::strtoull(line + 15, nullptr, 10);
        break;
      }
    }
    std::fputs("quit\n", out);
    std::fflush(out);
  }
  // Closing the pipes before waiting also gives the child end of file on its input; waitpid then
  // reaps it.
  if (out) std::fclose(out);
  if (in) std::fclose(in);
  waitpid(pid, nullptr, 0);
  return t;
}

}  // namespace

int main() {
  init_tables();
  std::string sf = find_stockfish();
  double ours_total = 0, theirs_total = 0;
  // Cleared when any case has no stockfish time, as a total ratio is fair only if both sums cover
  // the same cases.
  bool all_theirs = !sf.empty();
  for (const bench_case& c : cases) {
    const char* why = nullptr;
    if (parse_fen(c.fen, FEN_SLOT, &why) != 0) {
      std::fprintf(stderr, "bench_perft: %s: %s\n", c.name, why ? why : "bad FEN");
      return 1;
    }
    load_board_string(&test_positions[FEN_SLOT]);
    auto t0 = std::chrono::steady_clock::now();
    const uint64_t leaves = perft(&the_position, c.depth, PERFT_BULK, nullptr);
    const double t = seconds_since(t0);
    ours_total += t;
    std::printf("%-9s depth %d: %" PRIu64 " leaves%s in %.3f s, %.1f M leaves/s\n", c.name, c.depth, leaves,
                leaves == c.expected ? "" : " (WRONG)", t, leaves / t / 1e6);
    if (!sf.empty()) {
      uint64_t nodes = 0;
      const double ts = time_stockfish(sf, c, &nodes);
      if (ts > 0) {
        theirs_total += ts;
        std::printf("%-9s stockfish: %" PRIu64 " in %.3f s; ratio %.2f\n", "", nodes, ts, t / ts);
      } else {
        all_theirs = false;
      }
    }
  }
  if (all_theirs && theirs_total > 0)
    std::printf("total: %.3f s, stockfish %.3f s, ratio %.2f\n", ours_total, theirs_total, ours_total / theirs_total);
  else
    std::printf("total: %.3f s (stockfish not found: no ratio)\n", ours_total);
  return 0;
}
