// Book import benchmark: imports a large PGN file into a new book and prints
// games per second, the book's size and the import's peak resident memory;
// when polyglot is installed (/usr/games/polyglot or on the PATH), also the
// time of "polyglot make-book -max-ply 32" on the same file and the ratio.
//
//   bench_book_import [--scaling] [games [depth [file.pgn]]]
//
// Without a file it writes (once, then reuses) /tmp/tarvish-bench-<games>.pgn:
// legal games of a small generator of its own, with clock comments, glyphs,
// nested variations and "N..." continuations mixed in, sharing their first
// moves the way tournament games do. With --scaling it also imports the
// first tenth and half of the games, to show how the time per game grows.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/game_generator.h"
#include "board/board.h"
#include "book/book.h"
#include "engine/logs.h"

namespace {

// ---- the measurement ------------------------------------------------------

struct result {
  double seconds;
  long long idx_bytes, dat_bytes;
  int entries, skipped;
  long long peak_kib;
};

// The peak resident memory since the last reset, from /proc.
long long peak_rss_kib() {
  long long kib = -1;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atoll(line + 6);
    std::fclose(f);
  }
  return kib;
}
void reset_peak_rss() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

std::string polyglot_path() {
  for (const char* p : {"/usr/games/polyglot", "/usr/bin/polyglot", "/usr/local/bin/polyglot"})
    if (access(p, X_OK) == 0) return p;
  return "";
}

// Seconds of "polyglot make-book -max-ply 32" on the file, or -1.
double run_polyglot(const std::string& polyglot, const std::string& pgn) {
  char tmpl[] = "/tmp/tarvish-polyglot-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return -1;
  const std::string dir = tmpl;
  const std::string cmd = "cd '" + dir + "' && '" + polyglot + "' make-book -pgn '" + pgn + "' -bin '" + dir +
                          "/book.bin' -max-ply 32 >/dev/null 2>&1";
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = std::system(cmd.c_str());
  const auto t1 = std::chrono::steady_clock::now();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc == 0 ? std::chrono::duration<double>(t1 - t0).count() : -1;
}

int run_import(const std::string& pgn, int depth, result* r) {
  char tmpl[] = "/tmp/tarvish-book-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return -1;
  const std::string dir = tmpl;
  set_log_dir(dir.c_str());
  pgn_depth = depth;
  std::fflush(stdout);
  const int saved_stdout = dup(1);
  const int devnull = open("/dev/null", O_WRONLY);
  dup2(devnull, 1);
  close(devnull);

  reset_peak_rss();
  const auto t0 = std::chrono::steady_clock::now();
  int rc = init_opening(dir.c_str(), dir.c_str());
  if (rc == 0) {
    rc = add_pgn_file(pgn.c_str());
    r->entries = the_idx_header.count;
    close_opening();
  }
  const auto t1 = std::chrono::steady_clock::now();
  r->peak_kib = peak_rss_kib();
  std::fflush(stdout);
  dup2(saved_stdout, 1);
  close(saved_stdout);

  r->seconds = std::chrono::duration<double>(t1 - t0).count();
  r->idx_bytes = (long long)std::filesystem::file_size(dir + "/idx");
  r->dat_bytes = (long long)std::filesystem::file_size(dir + "/dat");
  std::string log;
  if (FILE* f = std::fopen((dir + "/err.1").c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) log.append(buf, n);
    std::fclose(f);
  }
  r->skipped = 0;
  for (size_t at = 0; (at = log.find("skipping game", at)) != std::string::npos; ++at) ++r->skipped;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc;
}

std::string bench_file(int games) {
  const std::string path = "/tmp/tarvish-bench-" + std::to_string(games) + ".pgn";
  if (!std::filesystem::exists(path)) {
    std::printf("writing %d games to %s ...\n", games, path.c_str());
    std::fflush(stdout);
    if (game_gen::generate(path, games) != 0) return "";
  }
  return path;
}

int report(const std::string& pgn, int games, int depth) {
  result r{};
  if (run_import(pgn, depth, &r) != 0) {
    std::printf("import of %s failed\n", pgn.c_str());
    return 1;
  }
  std::printf("%d games, depth %d: %.2f s, %.0f games/s, %.2f us/game; %d index entries (%lld bytes), "
              "%lld records (%lld bytes); %d games skipped; peak resident memory %.1f MiB\n",
              games, depth, r.seconds, games / r.seconds, 1e6 * r.seconds / games, r.entries, r.idx_bytes,
              r.dat_bytes / DAT_ENTRY_SIZE, r.dat_bytes, r.skipped, r.peak_kib / 1024.0);
  std::fflush(stdout);
  const std::string polyglot = polyglot_path();
  if (polyglot.empty()) {
    std::printf("polyglot not installed: no comparison\n");
    return 0;
  }
  const double p = run_polyglot(polyglot, pgn);
  if (p < 0) std::printf("polyglot make-book failed on %s\n", pgn.c_str());
  else
    std::printf("polyglot make-book -max-ply 32: %.2f s, %.0f games/s; tarvish / polyglot time %.2f\n", p,
                games / p, r.seconds / p);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool scaling = false;
  std::vector<const char*> args;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--scaling") == 0) scaling = true;
    else args.push_back(argv[i]);
  }
  const int games = args.size() > 0 ? std::atoi(args[0]) : 100000;
  const int depth = args.size() > 1 ? std::atoi(args[1]) : 16;
  if (games <= 0 || depth <= 0) {
    std::fprintf(stderr, "usage: bench_book_import [--scaling] [games [depth [file.pgn]]]\n");
    return 2;
  }
  init_tables();
  if (args.size() > 2) {
    // Games of the given file: its "[Event" lines.
    int n = 0;
    if (FILE* f = std::fopen(args[2], "rb")) {
      char line[4096];
      while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "[Event ", 7) == 0) ++n;
      std::fclose(f);
    }
    return report(args[2], n > 0 ? n : games, depth);
  }
  if (scaling) {
    for (int n : {games / 10, games / 2}) {
      const std::string f = bench_file(n);
      if (f.empty() || report(f, n, depth) != 0) return 1;
    }
  }
  const std::string f = bench_file(games);
  if (f.empty()) {
    std::fprintf(stderr, "cannot write the benchmark's PGN file\n");
    return 1;
  }
  return report(f, games, depth);
}
