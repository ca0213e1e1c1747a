// Helpers of the book tests: a private temporary directory (also the log
// directory, so "err.1" can be read back), whole-file reads and writes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "book/book.h"
#include "engine/logs.h"

struct book_dir {
  std::string path;
  std::string saved_log_dir;
  book_dir() {
    char tmpl[] = "/tmp/tarvish-book-XXXXXX";
    const char* d = mkdtemp(tmpl);
    EXPECT_NE(d, nullptr);
    path = d ? d : "/tmp";
    saved_log_dir = get_log_dir();
    set_log_dir(path.c_str());
  }
  ~book_dir() {
    set_log_dir(saved_log_dir.c_str());
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string file(const char* name) const { return path + "/" + name; }
  std::string err_log() const { return read_text(file("err.1")); }

  static std::string read_text(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void write_text(const std::string& p, const std::string& s) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << s;
  }
};

inline std::string fixture_path(const char* name) {
  return std::string(TARVISH_SOURCE_DIR) + "/tests/book/fixtures/" + name;
}

// The position after a line of coordinate moves from the initial position.
inline book_pos book_after(std::initializer_list<const char*> moves) {
  book_pos p;
  book_init_pos(&p);
  for (const char* m : moves) EXPECT_EQ(make_move(&p, m), 0) << m;
  return p;
}

// The moves stored for a position: slots 0 and 1 of its record and of each
// continuation record.
inline std::vector<std::string> stored_moves(dat_stream* dat, int32_t n) {
  std::vector<std::string> moves;
  dat_entry d;
  for (int guard = 0; guard < 100 && read_dat_entry(dat, uint32_t(n), &d) == 0; ++guard) {
    for (int s = 0; s < 2; ++s)
      if (d.moves[s][0]) moves.emplace_back(d.moves[s], strnlen(d.moves[s], DAT_SLOT_SIZE));
    if (d.moves[2][0] != '!') break;
    n = dat_link(&d);
  }
  return moves;
}
