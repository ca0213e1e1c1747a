// Shared by the fuzz targets: a private scratch folder (also the log
// folder) in memory when /dev/shm exists, emptied between inputs so nothing
// from one run reaches the next, and quiet standard output.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/board.h"
#include "engine/logs.h"

inline std::string fuzz_scratch;

inline std::string fuzz_file(const char* name) { return fuzz_scratch + "/" + name; }

inline void fuzz_remove(const char* name) { unlink(fuzz_file(name).c_str()); }

// The log files grow with every line; they are dropped after each input.
inline void fuzz_clear_logs() {
  for (const char* f : {"err.1", "stdin.1", "flow.1", "stdout.1"}) fuzz_remove(f);
}

inline void fuzz_init(bool quiet_stdout = true) {
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
  std::string tmpl = std::string(base ? base : "/tmp") + "/tarvish-fuzz-XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  fuzz_scratch = tmpl;
  if (set_log_dir(fuzz_scratch.c_str()) != 0) std::abort();
  // The folder goes when the fuzzer ends normally; a crash leaves it for a look.
  std::atexit([] {
    fuzz_clear_logs();
    for (const char* f : {"idx", "dat", "input.pgn"}) fuzz_remove(f);
    rmdir(fuzz_scratch.c_str());
  });
  if (quiet_stdout && !std::getenv("FUZZ_VERBOSE")) {
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  }
  init_tables();
}

// A report and abort(): the fuzzer saves the input as a crash.
[[noreturn]] inline void fuzz_fail(const char* what, const char* detail = "") {
  std::fprintf(stderr, "fuzz target: %s %s\n", what, detail);
  std::abort();
}
