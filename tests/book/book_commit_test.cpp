// The close of an import stopped at each of its writes, as a kill would
// stop it: opening the book afterwards gives exactly the old book or
// exactly the new one, and from the old one the same import again gives
// the book of an import never interrupted.
#include <filesystem>
#include <string>

#include "bench/game_generator.h"
#include "book_test_util.h"

namespace {

struct book_bytes_t {
  std::string idx, dat;
  bool operator==(const book_bytes_t&) const = default;
};

book_bytes_t files_of(const book_dir& d) {
  return {book_dir::read_text(d.file("idx")), book_dir::read_text(d.file("dat"))};
}

void put_files(const book_dir& d, const book_bytes_t& b) {
  book_dir::write_text(d.file("idx"), b.idx);
  book_dir::write_text(d.file("dat"), b.dat);
}

// Imports pgn into the book of d; the close may be stopped at its nth write.
// Whether it was.
bool import_into(const book_dir& d, const std::string& pgn, int stop_at = 0) {
  EXPECT_EQ(init_opening(d.path.c_str(), d.path.c_str()), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(add_pgn_file(pgn.c_str()), 0);
  testing::internal::GetCapturedStdout();
  book_commit_stop_at = stop_at;
  book_commit_stopped = 0;
  const int rc = close_opening();
  const bool stopped = book_commit_stopped != 0;
  book_commit_stop_at = 0;
  book_commit_stopped = 0;
  if (!stopped) {
    EXPECT_EQ(rc, 0) << d.err_log();
  }
  return stopped;
}

// The book as an opening leaves it, having finished what a stopped close
// left (a new book is written only when it is closed).
book_bytes_t reopened(const book_dir& d) {
  EXPECT_EQ(init_opening(d.path.c_str(), d.path.c_str()), 0) << d.err_log();
  const book_bytes_t b = files_of(d);
  EXPECT_FALSE(std::filesystem::exists(d.file("dat.journal")));
  EXPECT_EQ(close_opening(), 0);
  return b;
}

// For each stopping point of the close of `pgn` into the book `old`.
void stop_at_every_write(const book_bytes_t& old, const std::string& pgn, const char* what) {
  book_dir clean_dir;
  put_files(clean_dir, old);
  ASSERT_FALSE(import_into(clean_dir, pgn));
  const book_bytes_t clean = files_of(clean_dir);
  ASSERT_NE(clean, old);

  int points = 0, old_seen = 0, new_seen = 0;
  for (int n = 1; n < 200; ++n) {
    book_dir d;
    put_files(d, old);
    if (!import_into(d, pgn, n)) {
      EXPECT_EQ(files_of(d), clean) << what << ": not stopped at write " << n;
      break;
    }
    ++points;
    const book_bytes_t after = reopened(d);
    if (after == old) {
      ++old_seen;
      // The same import again is counted once, as if never interrupted.
      ASSERT_FALSE(import_into(d, pgn)) << what;
      EXPECT_EQ(files_of(d), clean) << what << ": import again after a stop at write " << n;
    } else {
      ++new_seen;
      EXPECT_EQ(after, clean) << what << ": stopped at write " << n << " the book is neither old nor new";
    }
  }
  // The commit's point lies between its first and its last write.
  EXPECT_GE(points, 6) << what;
  EXPECT_GT(old_seen, 0) << what;
  EXPECT_GT(new_seen, 0) << what;
}

struct generated {
  book_dir dir;
  std::string first, all;
  generated() {
    first = dir.file("first.pgn");
    all = dir.file("all.pgn");
    // The second file begins with the games of the first: its import
    // updates records the book holds and adds new ones.
    EXPECT_EQ(game_gen::generate(first, 20), 0);
    EXPECT_EQ(game_gen::generate(all, 60), 0);
  }
};

TEST(BookCommit, AStoppedCloseLeavesTheOldBookOrTheNew) {
  generated g;
  book_dir base;
  ASSERT_FALSE(import_into(base, g.first));
  const book_bytes_t old = files_of(base);
  ASSERT_GT(old.dat.size(), 100u * DAT_ENTRY_SIZE);
  stop_at_every_write(old, g.all, "existing book");
}

TEST(BookCommit, AStoppedFirstImportLeavesNoBookOrTheNew) {
  generated g;
  stop_at_every_write(book_bytes_t{}, g.all, "new book");
}

// A journal that cannot be carried out (its records beyond "dat") refuses
// the book instead of guessing, and leaves everything as it is.
TEST(BookCommit, AJournalThatDoesNotFitIsRefused) {
  generated g;
  book_dir d;
  ASSERT_FALSE(import_into(d, g.first));
  const book_bytes_t before = files_of(d);
  // Stopped after the seal: the journal waits to be carried out.
  book_dir stopped;
  put_files(stopped, before);
  int n = 1;
  for (; n < 200; ++n) {
    put_files(stopped, before);
    std::filesystem::remove(stopped.file("dat.journal"));
    ASSERT_TRUE(import_into(stopped, g.all, n));
    if (std::filesystem::exists(stopped.file("dat.journal")) &&
        book_dir::read_text(stopped.file("dat.journal")).find("SEALED!\n") != std::string::npos)
      break;
  }
  ASSERT_LT(n, 200);
  const std::string journal = book_dir::read_text(stopped.file("dat.journal"));
  book_dir::write_text(stopped.file("dat"), before.dat.substr(0, DAT_ENTRY_SIZE));
  testing::internal::CaptureStderr();
  EXPECT_EQ(init_opening(stopped.path.c_str(), stopped.path.c_str()), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("an interrupted update cannot be finished: dat is shorter than the update it holds"),
            std::string::npos)
      << err;
  EXPECT_EQ(book_dir::read_text(stopped.file("dat.journal")), journal);
  EXPECT_EQ(book_dir::read_text(stopped.file("dat")), before.dat.substr(0, DAT_ENTRY_SIZE));
}

}  // namespace
