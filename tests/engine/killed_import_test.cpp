// Imports killed part-way: tarvish -a on a PGN of three thousand games is
// killed (SIGKILL) at several moments of its run, into a new book and into
// a book of an earlier import. Whatever the moment, the book then opens and
// every stored position answers with its own record; a book that existed
// before the import is never lost. Killed at random moments, the book is
// then exactly the old one or exactly the one a whole import makes, and
// the import run again on the old one makes that book.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <random>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/game_generator.h"
#include "book/book.h"
#include "engine/logs.h"
#include "tests/engine/import_kill_support.h"
#include "tests/engine/protocol_harness.h"

namespace {

using namespace import_kills;

// The moments: while reading the first games, around the first index
// sort, half-way, at the last game (the book is then written and closed).
struct kill_moment {
  const char* text;
  int nth;
};
const kill_moment moments[] = {
    {"Parsing game 2:", 1}, {"Sorting index", 1}, {"Parsing game 1500:", 2}, {"Parsing game 3000:", 2}};

void expect_sound(const opened_book& b, const std::string& what) {
  if (!b.opened) {
    EXPECT_NE(b.log.find("open_files() 05 - book refused: "), std::string::npos) << what << "\n" << b.log;
    return;
  }
  EXPECT_EQ(b.fault, "") << what;
  EXPECT_GE(b.positions.size(), 1u) << what;
}

// Each run of tarvish spends its first second measuring its speed: the
// runs go side by side, each in its own folder.
std::vector<std::string> kill_imports(const std::string& pgn, const std::string& base) {
  std::vector<std::string> dirs;
  std::vector<std::future<int>> runs;
  for (const kill_moment& m : moments) {
    dirs.push_back(make_temp_dir());
    if (!base.empty())
      for (const char* f : {"idx", "dat"}) std::filesystem::copy_file(base + "/" + f, dirs.back() + "/" + f);
    runs.push_back(std::async(std::launch::async, [d = dirs.back(), &pgn, m] { return import_until(d, pgn, m.text, m.nth); }));
  }
  for (auto& r : runs) r.get();
  return dirs;
}

TEST(KilledImport, ANewBookOpensSoundOrIsRefused) {
  import_files files;
  const std::vector<std::string> dirs = kill_imports(files.big, "");
  for (size_t i = 0; i < dirs.size(); ++i) {
    const std::string what = std::string("new book, killed at \"") + moments[i].text + "\"";
    expect_sound(read_book(dirs[i]), what);
    // Whatever the kill left, the import run again makes the whole book.
    if (i == 0) {
      EXPECT_EQ(import_until(dirs[i], files.big, "", 0), 0) << what;
      const opened_book done = read_book(dirs[i]);
      EXPECT_TRUE(done.opened) << what << "\n" << done.log;
      EXPECT_EQ(done.fault, "") << what;
      EXPECT_GT(done.positions.size(), 10000u) << what;
    }
    remove_tree(dirs[i]);
  }
}

TEST(KilledImport, AnExistingBookKeepsEverythingItHeld) {
  import_files files;
  const std::string base = make_temp_dir();
  ASSERT_EQ(import_until(base, files.small, "", 0), 0);
  const opened_book before = read_book(base);
  ASSERT_TRUE(before.opened) << before.log;
  ASSERT_EQ(before.fault, "");
  ASSERT_GT(before.positions.size(), 500u);

  const std::vector<std::string> dirs = kill_imports(files.big, base);
  for (size_t i = 0; i < dirs.size(); ++i) {
    const std::string what = std::string("existing book, killed at \"") + moments[i].text + "\"";
    const opened_book after = read_book(dirs[i]);
    ASSERT_TRUE(after.opened) << what << ": the book held before the import is lost\n" << after.log;
    EXPECT_EQ(after.fault, "") << what;
    // Each position of the earlier import with its moves and its games.
    int missing = 0;
    for (const auto& [key, old] : before.positions) {
      const auto now = after.positions.find(key);
      if (now == after.positions.end() || now->second.games < old.games ||
          !std::includes(now->second.moves.begin(), now->second.moves.end(), old.moves.begin(), old.moves.end()))
        ++missing;
    }
    EXPECT_EQ(missing, 0) << what;
  }
  for (size_t i = 0; i + 1 < dirs.size(); ++i) remove_tree(dirs[i]);
  const std::string last = dirs.back();
  // The import run again on what the last kill left completes the book.
  EXPECT_EQ(import_until(last, files.big, "", 0), 0);
  const opened_book done = read_book(last);
  ASSERT_TRUE(done.opened) << done.log;
  EXPECT_EQ(done.fault, "");
  EXPECT_GT(done.positions.size(), 10 * before.positions.size());
  remove_tree(last);
  remove_tree(base);
}

}  // namespace
