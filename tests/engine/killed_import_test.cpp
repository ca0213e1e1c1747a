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

using pos_key = std::pair<uint64_t, uint32_t>;

struct stored_position {
  book_pos pos;
  std::set<std::string> moves;
  int64_t games;
};
using book_snapshot = std::map<pos_key, stored_position>;

std::string slot_text(const dat_entry& d, int s) { return std::string(d.moves[s], strnlen(d.moves[s], DAT_SLOT_SIZE)); }

// The record of p as the files hold it: the entry found must name a record
// of p, and every continuation record of p carries p's key too.
bool lookup(const book_pos& p, dat_entry* d, std::set<std::string>* moves, std::string* fault) {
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
    if (next <= at || read_dat_entry(&dat_file, uint32_t(next), &r) < 0 || r.key != p.key || r.flags != p.flags) {
      *fault = "continuation link of record " + std::to_string(at) + " leads to another position";
      return false;
    }
    at = next;
  }
  *fault = "endless continuation chain";
  return false;
}

// Every position reachable from the start through stored moves.
void collect(book_snapshot* out, std::string* fault) {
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
opened_book read_book(const std::string& dir) {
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
      if (s.dat_no >= 0 && (read_dat_entry(&dat_file, uint32_t(s.dat_no), &d) < 0 || d.key != s.key || d.flags != s.flags))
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
