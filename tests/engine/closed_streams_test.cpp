// A run started without some of its standard streams (a script's
// "0<&- 1>&-", a job runner, a service manager) never writes its output
// into the book: the book is whole, or untouched by a run that failed, and
// the exit status tells the truth.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/game_generator.h"
#include "tests/engine/protocol_harness.h"

namespace {

class ClosedStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override { remove_tree(dir); }
  // The book and the logs in one folder, as a user gives it.
  std::vector<std::string> in_folder(const std::string& d, std::vector<std::string> args) {
    for (const char* a : {"-fi", "-fd", "-fe"}) args.insert(args.end(), {a, d});
    return args;
  }
  run_result import(const std::string& d, const std::string& pgn, const run_limits& limits = {}) {
    return run_tarvish(in_folder(d, {"-ht", "16", "-a", pgn}), d, "", 60000, limits);
  }
  std::string book(const std::string& d) { return read_file(d + "/idx") + "|" + read_file(d + "/dat"); }
  std::string dir;
};

constexpr run_limits NO_INPUT_OR_OUTPUT = {.input_closed = true, .output_closed = true};

// An import into a folder that holds a book already, with its input and
// output closed, makes the book an import with both open makes, which the
// next start reads. Its games are in the book already: the import counts
// their results in the records it has, and the index stays the file it was.
TEST_F(ClosedStreams, AnImportWithoutInputOrOutputMakesTheSameBook) {
  ASSERT_EQ(game_gen::generate(dir + "/games.pgn", 40), 0);
  const std::string twin = make_temp_dir();
  ASSERT_FALSE(twin.empty());
  for (const std::string& d : {dir, twin}) ASSERT_EQ(import(d, dir + "/games.pgn").status, 0);

  const run_result closed = import(dir, dir + "/games.pgn", NO_INPUT_OR_OUTPUT);
  EXPECT_EQ(closed.status, 0) << closed.err;
  ASSERT_EQ(import(twin, dir + "/games.pgn").status, 0);
  EXPECT_TRUE(book(dir) == book(twin)) << "the book differs from the one made with the streams open";
  EXPECT_EQ(book(dir).find("Parsing game"), std::string::npos);

  const run_result next = run_tarvish(in_folder(dir, {"-ht", "1"}), dir, "quit\n", 20000);
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.err, "");
  remove_tree(twin);
}

// A failing import or sort with all three streams closed ends with a
// failure status, and its message about the book left as it was goes
// nowhere: the book is as it was, byte for byte.
TEST_F(ClosedStreams, AFailingRunWithNoStreamsLeavesTheBookAsItWas) {
  ASSERT_EQ(game_gen::generate(dir + "/first.pgn", 40), 0);
  ASSERT_EQ(game_gen::generate(dir + "/more.pgn", 80), 0);
  ASSERT_EQ(import(dir, dir + "/first.pgn").status, 0);
  const std::string before = book(dir);
  const uint64_t idx_bytes = read_file(dir + "/idx").size(), dat_bytes = read_file(dir + "/dat").size();
  ASSERT_GT(dat_bytes, idx_bytes + 8192);
  // Files may grow to the limit: the run's messages fit in it, a new
  // record of the import or the sort's new index does not.
  struct row {
    const char* what;
    std::vector<std::string> args;
    uint64_t file_size;
  };
  const row rows[] = {
      {"an import past the file-size limit", {"-ht", "16", "-a", dir + "/more.pgn"}, dat_bytes},
      {"a sort past the file-size limit", {"-ht", "1", "-s"}, idx_bytes - 1},
  };
  for (const row& w : rows) {
    SCOPED_TRACE(w.what);
    // Each on a copy of the book of its own.
    const std::string d = make_temp_dir();
    ASSERT_FALSE(d.empty());
    for (const char* f : {"/idx", "/dat"}) std::filesystem::copy_file(dir + f, d + f);
    const run_limits none = {
        .file_size = w.file_size, .input_closed = true, .output_closed = true, .errors_closed = true};
    const run_result r = run_tarvish(in_folder(d, w.args), d, "", 60000, none);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(book(d) == before) << "the book was changed";
    remove_tree(d);
  }
}

// A stream that cannot be held on /dev/null (here, the run may open one
// descriptor only) ends the run before anything is opened, whatever the
// run is for: a file opened later would take its number, and the run's
// output would go into it.
TEST_F(ClosedStreams, AStreamThatCannotBeHeldEndsTheRunBeforeTheBook) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own start needs more descriptors than the run may hold here";
#endif
  ASSERT_EQ(game_gen::generate(dir + "/games.pgn", 40), 0);
  ASSERT_EQ(import(dir, dir + "/games.pgn").status, 0);
  const std::string before = book(dir);
  const std::map<std::string, std::string> files_before = folder_snapshot(dir);
  const run_limits one_descriptor = {
      .open_files = 1, .input_closed = true, .output_closed = true, .errors_closed = true};
  const struct {
    const char* what;
    std::vector<std::string> args;
  } runs[] = {
      {"an import", {"-ht", "16", "-a", dir + "/games.pgn"}},
      {"a sort", {"-ht", "1", "-s"}},
      {"a start to play", {"-ht", "1"}},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.what);
    const run_result r = run_tarvish(in_folder(dir, run.args), dir, "", 60000, one_descriptor);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(book(dir) == before) << "the book was changed";
    EXPECT_EQ(snapshot_differences(files_before, folder_snapshot(dir)), std::vector<std::string>{});
  }
}

// A mistaken command line with no streams is told in err.1 as with them:
// setting the streams aside leaves no error of its own for that line to
// carry.
TEST_F(ClosedStreams, AMistakenCommandLineWithNoStreamsIsLoggedAsItIs) {
  const run_limits none = {.input_closed = true, .output_closed = true, .errors_closed = true};
  const run_result r = run_tarvish({"-fe", dir, "-ht", "16", "-zz"}, dir, "", 20000, none);
  EXPECT_EQ(r.status, 1);
  const std::string err = read_file(dir + "/err.1");
  EXPECT_NE(err.find("-- perror(): Success -- ====>unknown switch \"-zz\""), std::string::npos) << err;
}

}  // namespace
