// Runs of "tarvish -a" that are killed part-way, and the book a kill
// leaves, for the killed-import tests.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "bench/game_generator.h"
#include "book/book.h"
#include "engine/logs.h"
#include "tests/engine/protocol_harness.h"

namespace import_kills {

constexpr int GAMES = 3000;

// The book of dir as the next opening finds it: an update that a kill
// interrupted is finished or undone by that opening. The files, or
// {"-", "-"} when the book is refused.
inline std::pair<std::string, std::string> recovered_files(const std::string& dir) {
  const std::string saved = get_log_dir();
  set_log_dir(dir.c_str());
  testing::internal::CaptureStderr();
  const bool opened = init_opening(dir.c_str(), dir.c_str()) == 0;
  testing::internal::GetCapturedStderr();
  std::pair<std::string, std::string> files = {"-", "-"};
  if (opened) {
    files = {read_file(dir + "/idx"), read_file(dir + "/dat")};
    close_opening();
  }
  set_log_dir(saved.c_str());
  return files;
}

// Runs the import until the output shows the given text for the nth time,
// or until after_ms have passed, then kills it; an empty text and no time
// let it finish. The exit status, or -1 when killed.
inline int import_until(const std::string& dir, const std::string& pgn, const std::string& text, int nth,
                        int after_ms = -1) {
  engine_proc p;
  EXPECT_TRUE(start_engine(&p, dir, {"-a", pgn}));
  std::string out;
  bool killed = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(after_ms);
  for (;;) {
    pollfd fds[2] = {{p.from_engine, POLLIN, 0}, {p.err_from_engine, POLLIN, 0}};
    int wait_ms = 20000;
    if (after_ms >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        killed = true;
        break;
      }
      wait_ms = int(std::min<long long>(left.count(), 20000));
    }
    const int ready = poll(fds, 2, wait_ms);
    if (ready == 0 && after_ms >= 0) continue;
    if (ready <= 0) break;  // a hang: killed below, and the test fails on the status
    char buf[65536];
    bool eof = false;
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t r = read(fds[i].fd, buf, sizeof buf);
      if (r <= 0)
        eof = true;
      else if (i == 0)
        out.append(buf, size_t(r));
    }
    if (!text.empty()) {
      int seen = 0;
      for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++seen;
      if (seen >= nth) {
        killed = true;
        break;
      }
    }
    if (eof) break;
  }
  if (!killed) {
    close_input_and_wait(&p, 30000);
    return p.status;
  }
  kill_engine(&p);
  return -1;
}

struct import_files {
  std::string dir, big, small;
  import_files() {
    dir = make_temp_dir();
    big = dir + "/games.pgn";
    small = dir + "/first.pgn";
    EXPECT_EQ(game_gen::generate(big, GAMES), 0);
    EXPECT_EQ(game_gen::generate(small, 30), 0);  // the first games of the big file
  }
  ~import_files() { remove_tree(dir); }
};

}  // namespace import_kills
