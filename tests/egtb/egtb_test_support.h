// Helpers shared by the tablebase tests: the project's table folder, temporary
// folders of chosen table files, and FEN transforms.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "egtb/egtb.h"

inline const char* const TEST_TABLES = TARVISH_TEST_DATA_DIR "/gaviota";

// A temporary folder removed with everything in it when the object dies.
struct temp_dir {
  std::string path;
  temp_dir() {
    char tmpl[] = "/tmp/tarvish_egtb_XXXXXX";
    const char* p = mkdtemp(tmpl);
    EXPECT_NE(p, nullptr);
    path = p ? p : "";
  }
  ~temp_dir() {
    if (path.empty()) return;
    if (DIR* d = opendir(path.c_str())) {
      while (struct dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") unlink((path + "/" + n).c_str());
      }
      closedir(d);
    }
    rmdir(path.c_str());
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
  void link_table(const std::string& name) const {
    ASSERT_EQ(symlink((std::string(TEST_TABLES) + "/" + name).c_str(), file(name).c_str()), 0) << name;
  }
};

// The test folder's table files of exactly `men` men.
inline std::vector<std::string> test_tables_of(int men) {
  std::vector<std::string> out;
  if (DIR* d = opendir(TEST_TABLES)) {
    while (struct dirent* e = readdir(d)) {
      std::string n = e->d_name;
      size_t dot = n.find(".gtb");
      if (dot != std::string::npos && int(dot) == men) out.push_back(n);
    }
    closedir(d);
  }
  return out;
}

// FEN placement as 8 rows of 8 characters ('.' empty), row 0 = rank 8.
inline std::vector<std::string> fen_rows(const std::string& placement) {
  std::vector<std::string> rows(1);
  for (char c : placement) {
    if (c == '/') rows.emplace_back();
    else if (c >= '1' && c <= '8') rows.back().append(size_t(c - '0'), '.');
    else rows.back().push_back(c);
  }
  return rows;
}
inline std::string fen_placement(const std::vector<std::string>& rows) {
  std::string out;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r) out += '/';
    int empty = 0;
    for (char c : rows[r]) {
      if (c == '.') { ++empty; continue; }
      if (empty) out += char('0' + empty);
      empty = 0;
      out += c;
    }
    if (empty) out += char('0' + empty);
  }
  return out;
}

// Fields: placement, side, castling, en passant (counters dropped).
inline std::vector<std::string> fen_fields(const std::string& fen) {
  std::vector<std::string> f(1);
  for (char c : fen) {
    if (c == ' ') f.emplace_back();
    else f.back().push_back(c);
  }
  f.resize(4, "-");
  return f;
}

// White and Black exchanged: ranks mirrored, piece colours and the side to
// move swapped. The side to move keeps its result.
inline std::string fen_colours_exchanged(const std::string& fen) {
  auto f = fen_fields(fen);
  auto rows = fen_rows(f[0]);
  std::vector<std::string> out(rows.rbegin(), rows.rend());
  for (auto& row : out)
    for (char& c : row) c = char(std::isupper(c) ? std::tolower(c) : std::toupper(c));
  std::string ep = f[3];
  if (ep != "-") ep[1] = ep[1] == '3' ? '6' : '3';
  return fen_placement(out) + (f[1] == "w" ? " b " : " w ") + "- " + ep + " 0 1";
}

// Files a..h mirrored to h..a.
inline std::string fen_mirrored(const std::string& fen) {
  auto f = fen_fields(fen);
  auto rows = fen_rows(f[0]);
  for (auto& row : rows) row = std::string(row.rbegin(), row.rend());
  std::string ep = f[3];
  if (ep != "-") ep[0] = char('h' - (ep[0] - 'a'));
  return fen_placement(rows) + " " + f[1] + " - " + ep + " 0 1";
}
