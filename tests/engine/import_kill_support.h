// Runs of "tarvish -a" that are killed part-way, and the book a kill
// leaves, for the killed-import tests.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

// What a book holds, read in this process: every position reachable from
// the start through stored moves, for the tests that compare books.
using pos_key = std::pair<uint64_t, uint32_t>;

struct stored_position {
  book_pos pos;
  std::set<std::string> moves;
  int64_t games;
};
using book_snapshot = std::map<pos_key, stored_position>;

inline std::string slot_text(const dat_entry& d, int s) {
  return std::string(d.moves[s], strnlen(d.moves[s], DAT_SLOT_SIZE));
}

// The record of p as the files hold it: the entry found must name a record
// of p, and every continuation record of p carries p's key too.
inline bool lookup(const book_pos& p, dat_entry* d, std::set<std::string>* moves, std::string* fault) {
  const int n = find_position(&idx_file, &the_idx_header, p.key, p.flags);
  if (n < 0 || n == BOOK_NOT_FOUND) return false;
  if (read_dat_entry(&dat_file, uint32_t(n), d) < 0 || d->key != p.key || d->flags != p.flags) {
    *fault = "index entry names record " + std::to_string(n) + " of another position";
    return false;
  }
  dat_entry r = *d;
  int32_t at = n;
  for (int hops = 0; hops < BOOK_MAX_LINK_HOPS; ++hops) {
    for (int s = 0; s < 2; ++s)
      if (r.moves[s][0]) moves->insert(slot_text(r, s));
    if (r.moves[2][0] != '!') return true;
    const int32_t next = dat_link(&r);
    if (next <= at || read_dat_entry(&dat_file, uint32_t(next), &r) < 0 || r.key != p.key ||
        r.flags != p.flags) {
      *fault = "continuation link of record " + std::to_string(at) + " leads to another position";
      return false;
    }
    at = next;
  }
  *fault = "endless continuation chain";
  return false;
}

// Every position reachable from the start through stored moves.
inline void collect(book_snapshot* out, std::string* fault) {
  std::vector<book_pos> todo(1);
  book_init_pos(&todo[0]);
  while (!todo.empty() && fault->empty()) {
    const book_pos p = todo.back();
    todo.pop_back();
    if (out->count({p.key, p.flags})) continue;
    dat_entry d;
    std::set<std::string> moves;
    if (!lookup(p, &d, &moves, fault)) continue;
    (*out)[{p.key, p.flags}] = {p, moves, int64_t(d.white_wins) + d.black_wins + d.draws};
    for (const std::string& m : moves) {
      book_pos child = p;
      if (make_move(&child, m.c_str()) == 0) todo.push_back(child);
    }
  }
}

struct opened_book {
  bool opened = false;
  std::string log;
  book_snapshot positions;
  std::string fault;
};

// The book of dir opened in this process for reading only, and searched.
inline opened_book read_book(const std::string& dir) {
  opened_book b;
  // A book is read only once an interrupted update is finished.
  if (std::filesystem::exists(dir + "/dat.journal")) recovered_files(dir);
  const std::string saved = get_log_dir();
  set_log_dir(dir.c_str());
  book_read_only = 1;
  testing::internal::CaptureStderr();
  b.opened = init_opening(dir.c_str(), dir.c_str()) == 0;
  testing::internal::GetCapturedStderr();
  if (b.opened) {
    // Every index entry names a record of its own position.
    for (size_t i = 0; i < idx_file.table.size && b.fault.empty(); ++i) {
      const idx_slot& s = idx_file.table.slots[i];
      dat_entry d;
      if (s.dat_no >= 0 &&
          (read_dat_entry(&dat_file, uint32_t(s.dat_no), &d) < 0 || d.key != s.key || d.flags != s.flags))
        b.fault = "entry of key " + std::to_string(s.key) + " names record " + std::to_string(s.dat_no);
    }
    if (b.fault.empty()) collect(&b.positions, &b.fault);
    close_opening();
  }
  book_read_only = 0;
  b.log = read_file(dir + "/err.1");
  set_log_dir(saved.c_str());
  return b;
}

}  // namespace import_kills
