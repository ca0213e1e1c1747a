// Book runs of the real program that cannot be done: each names its real
// cause on the console and in err.1, ends with a failure status, and
// leaves every book file and folder exactly as it found them, creating
// nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/protocol_harness.h"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
// With the address sanitizer no address-space limit is measured, and the row that depends on one
// is skipped.
constexpr bool UNDER_ASAN = true;
#else
constexpr bool UNDER_ASAN = false;
#endif

const char GAMES[] =
    "[Event \"A\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 1-0\n\n"
    "[Event \"B\"]\n[Result \"0-1\"]\n\n1. d4 d5 2. c4 e6 0-1\n";

// Reads four bytes, lowest first, by shifting them in from the highest: bytes 01 02 00 00 give
// 0x0201, or 513. The cast to uint8_t matters where char is signed, since a byte of 0x80 or more
// would otherwise set all the higher bits. There is no bounds check, so the caller must know that
// at + 3 lies inside the string.
uint32_t le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(s[at + size_t(i)]);
  return v;
}

// Fixture that gives each test its own folder tree and runs the program in it. Books and PGN files
// go under w, which is the part compared before and after a run. Logs and scratch books stay
// beside it, so that writing err.1 or measuring memory does not count as a change.
class BookRunFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    w = dir + "/w";
    logs = dir + "/logs";
    ASSERT_EQ(mkdir(w.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(logs.c_str(), 0755), 0);
  }
  void TearDown() override {
    // Modes go back first, because a folder left without write or search permission could not be
    // emptied. Entries remain here only when an assertion ended the test in the middle of a row.
    for (const auto& [path, mode] : restore) chmod(path.c_str(), mode);
    remove_tree(dir);
  }
  // Puts the arguments common to the runs ahead of the caller's own. An address_space of 0 stands
  // for a run without a limit.
  run_result run(const std::vector<std::string>& args, uint64_t address_space = 0) {
    std::vector<std::string> a = {"-ht", "1", "-fe", logs};
    a.insert(a.end(), args.begin(), args.end());
    return run_tarvish(a, dir, "quit\n", 20000, {.address_space = address_space});
  }
  // The smallest address-space limit, to 64 KiB, under which the start-up
  // allocation of an import passes (tried in a scratch folder). A new
  // book's first block of records is 4 MiB: a megabyte above that limit the
  // start-up has room for its small allocations, the book none for its block.
  uint64_t start_up_address_space(const std::string& pgn) {
    const std::string scratch = dir + "/scratch";
    // A try passes when the program got beyond its start-up allocation, even if it then could not
    // open the book, which is status 255. Any other status, or a calloc message, counts as a
    // failure. The scratch folder is made and removed each time, so no try finds a book from the
    // one before.
    auto passes = [&](uint64_t limit) {
      mkdir(scratch.c_str(), 0755);
      run_result r = run({"-fi", scratch, "-fd", scratch, "-a", pgn}, limit);
      remove_tree(scratch);
      return (r.status == 0 || r.status == 255) && r.err.find("calloc failed") == std::string::npos;
    };
    // The search keeps one rule: lo is a limit that fails and hi one that passes.
    uint64_t lo = uint64_t(1) << 20, hi = uint64_t(1) << 30;  // fails, passes
    // If the two ends do not behave that way there is nothing to bisect, and 0 tells the caller
    // so.
    if (passes(lo) || !passes(hi)) return 0;
    // The gap starts at 1023 MiB and halves each time, so it takes 14 more runs to come down to 64
    // KiB.
    while (hi - lo > (uint64_t(64) << 10)) {
      const uint64_t mid = lo + (hi - lo) / 2;
      (passes(mid) ? hi : lo) = mid;
    }
    // The upper end is returned because it was itself tried and passed; lo is known to fail.
    return hi;
  }
  std::string dir, w, logs;
  // Paths with the modes they had before the current row changed them.
  std::vector<std::pair<std::string, mode_t>> restore;
};

TEST_F(BookRunFailure, EachNamesItsCauseAndLeavesTheFoldersAsTheyWere) {
  const std::string pgn = w + "/games.pgn", locked_pgn = w + "/locked.pgn";
  std::ofstream(pgn) << GAMES;
  std::ofstream(locked_pgn) << GAMES;
  const std::string book = w + "/book";
  ASSERT_EQ(mkdir(book.c_str(), 0755), 0);
  // The program builds the book itself, so the sizes and bytes used below are those of a real one.
  run_result built = run({"-fi", book, "-fd", book, "-a", pgn});
  ASSERT_EQ(built.status, 0) << built.err;
  const std::string idx = read_file(book + "/idx"), dat = read_file(book + "/dat");
  // Entries stand unsorted, so a sort has to write.
  ASSERT_GT(idx.size(), 16u);
  // Compares the 32-bit words at offsets 0 and 12. The size check above guarantees that bytes 12
  // to 15 exist.
  ASSERT_LT(le32(idx, 12), le32(idx, 0));

  const std::string empty = w + "/empty", only_idx = w + "/only-idx", only_dat = w + "/only-dat";
  const std::string links = w + "/links", shut = w + "/shut";
  for (const std::string& d : {empty, only_idx, only_dat, links, shut}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
  std::ofstream(only_idx + "/idx") << idx;
  std::ofstream(only_dat + "/dat") << dat;
  // One link into a folder that exists (the file could be made there), one
  // into a folder that does not.
  ASSERT_EQ(symlink((links + "/gone").c_str(), (links + "/idx").c_str()), 0);
  ASSERT_EQ(symlink((w + "/nowhere/dat").c_str(), (links + "/dat").c_str()), 0);
  // In the links folder both files are dangling and the message names idx. This folder has a
  // dangling dat alone, so that the message about dat can be reached.
  const std::string link_dat = w + "/link-dat";
  ASSERT_EQ(mkdir(link_dat.c_str(), 0755), 0);
  ASSERT_EQ(symlink((w + "/nowhere/dat").c_str(), (link_dat + "/dat").c_str()), 0);

  const uint64_t memory = UNDER_ASAN ? 0 : start_up_address_space(pgn);
  if (!UNDER_ASAN) {
    ASSERT_GT(memory, 0u) << "no address-space limit lets the start-up pass";
  }

  const std::string refused = "open_files() 05 - book refused: ";
  // Builds the whole console line. The log has the same text without the five characters of the
  // arrow, which is why one row below cuts it with substr(5).
  auto cannot_open = [](const std::string& i, const std::string& d, const std::string& why) {
    return "====>cannot open the book " + i + "/idx and " + d + "/dat: " + why + "\n";
  };
  // One failing run and what it must leave behind. Standard error is compared in full, while each
  // log entry only has to occur somewhere in err.1.
  struct row {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, mode_t>> modes;  // for this run only
    int status;
    std::string err;  // the whole of standard error
    std::vector<std::string> log;  // what err.1 must hold
    bool mode_bits = false;     // needs a user whom mode bits refuse
    bool memory_limit = false;  // run under the address-space limit
  };
  // Status 1 goes with a sort or import that failed, 255 with a book that could not be opened.
  const std::vector<row> rows = {
      {"sort where the folder cannot be written",
       {"-fi", book, "-fd", book, "-s"},
       {{book, 0555}},
       1,
       "====>sorting the book index failed (merge_do() 02 - cannot create idx.sort: Permission denied)\n",
       {"-- perror(): Permission denied -- merge_do() 02 - cannot create idx.sort\n"},
       true},
      {"import where the folder cannot be written",
       {"-fi", book, "-fd", book, "-a", pgn},
       {{book, 0555}},
       1,
       "====>the book could not be written (close_files() 06 - cannot create dat.journal: Permission denied); "
       "it is left as it was before this run\n",
       {"-- perror(): Permission denied -- close_files() 06 - cannot create dat.journal\n"},
       true},
      {"import of a PGN file that cannot be read",
       {"-fi", empty, "-fd", empty, "-a", locked_pgn},
       {{locked_pgn, 0}},
       1,
       "====>cannot import \"" + locked_pgn + "\": Permission denied\n",
       {"main() 03 - cannot import \"" + locked_pgn + "\": Permission denied\n"},
       true},
      {"import of a PGN file that is missing",
       {"-fi", empty, "-fd", empty, "-a", w + "/none.pgn"},
       {},
       1,
       "====>cannot import \"" + w + "/none.pgn\": No such file or directory\n",
       {"main() 03 - cannot import \"" + w + "/none.pgn\": No such file or directory\n"}},
      {"idx a link to a missing file",
       {"-fi", links, "-fd", links, "-a", pgn},
       {},
       255,
       cannot_open(links, links, links + "/idx is a symbolic link to " + links + "/gone, which is missing"),
       {"-- perror(): No such file or directory -- open_files() 08 - idx is a symbolic link to a missing file\n",
        "main() 04 - " +
            cannot_open(links, links, links + "/idx is a symbolic link to " + links + "/gone, which is missing")
                .substr(5)}},
      {"dat a link into a missing folder",
       {"-fi", empty, "-fd", link_dat},
       {},
       255,
       cannot_open(empty, link_dat, link_dat + "/dat is a symbolic link to " + w + "/nowhere/dat, which is missing"),
       {"-- perror(): No such file or directory -- open_files() 08 - dat is a symbolic link to a missing file\n"}},
      {"folder that cannot be entered",
       {"-fi", shut, "-fd", shut, "-a", pgn},
       {{shut, 0}},
       255,
       cannot_open(shut, shut, "the folder " + shut + " cannot be entered (no search permission)"),
       {"the folder " + shut + " cannot be entered (no search permission)\n"},
       true},
      {"new book without the memory for it",
       {"-fi", empty, "-fd", empty, "-a", pgn},
       {},
       255,
       cannot_open(empty, empty, "memory ran out (create_dat_entry() 01)"),
       {"-- perror(): Cannot allocate memory -- create_dat_entry() 01\n"},
       false,
       true},
      {"dat folder missing",
       {"-fi", empty, "-fd", w + "/nowhere"},
       {},
       255,
       cannot_open(empty, w + "/nowhere", "the folder " + w + "/nowhere does not exist"),
       {"the folder " + w + "/nowhere does not exist\n"}},
      {"idx without dat",
       {"-fi", only_idx, "-fd", only_idx},
       {},
       255,
       refused + "dat is missing beside an idx of " + std::to_string(idx.size()) + " bytes\n" +
           cannot_open(only_idx, only_idx, "the files are damaged (see err.1)"),
       {refused + "dat is missing beside an idx of " + std::to_string(idx.size()) + " bytes\n"}},
      {"dat without idx",
       {"-fi", only_dat, "-fd", only_dat, "-a", pgn},
       {},
       255,
       refused + "idx is missing but dat holds " + std::to_string(dat.size()) +
           " bytes of records; remove dat to start a new book\n" +
           cannot_open(only_dat, only_dat, "the files are damaged (see err.1)"),
       {refused + "idx is missing but dat holds " + std::to_string(dat.size()) + " bytes of records"}},
  };

  // Taken once, after all the folders and links are in place, so every row is held against the
  // same state.
  const std::map<std::string, std::string> before = folder_snapshot(w);
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // A skipped row uses continue rather than GTEST_SKIP, which would end the whole test and lose
    // the rows after it.
    if (r.mode_bits && geteuid() == 0) {
      std::cout << "[ SKIPPED  ] row \"" << r.name << "\": running as root, whom mode bits do not refuse\n";
      continue;
    }
    if (r.memory_limit && UNDER_ASAN) {
      std::cout << "[ SKIPPED  ] row \"" << r.name << "\": the sanitizer's shadow memory needs more address space\n";
      continue;
    }
    // Without this, a line logged by an earlier row could satisfy the search for this one. A file
    // that is not there yet is no error.
    std::remove((logs + "/err.1").c_str());
    for (const auto& [path, mode] : r.modes) {
      struct stat st;
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      // The old mode is noted before chmod, so TearDown can put it back whatever happens next. The
      // mask drops the file type: a folder's 040755 is kept as 0755.
      restore.emplace_back(path, st.st_mode & 07777);
      ASSERT_EQ(chmod(path.c_str(), mode), 0);
    }
    // One megabyte above the measured limit leaves less than the 4 MiB that the first block of
    // records needs, so start-up passes and the book's allocation fails.
    const run_result got = run(r.args, r.memory_limit ? memory + (uint64_t(1) << 20) : 0);
    // This has to come before the second snapshot, which could not look into a folder of mode 0.
    for (const auto& [path, mode] : restore) chmod(path.c_str(), mode);
    restore.clear();
    EXPECT_EQ(got.status, r.status);
    EXPECT_EQ(got.err, r.err);
    const std::string log = read_file(logs + "/err.1");
    for (const std::string& l : r.log) EXPECT_NE(log.find(l), std::string::npos) << l << "\nnot in:\n" << log;
    const std::map<std::string, std::string> after = folder_snapshot(w);
    EXPECT_EQ(snapshot_differences(before, after), std::vector<std::string>{});
    // What a failing row made must not fail the rows after it.
    for (const auto& [path, what] : after) {
      // The error code overload does not throw when a path has already gone together with its
      // parent folder. Only paths that are new since the first snapshot are removed; a file whose
      // contents changed is not put back.
      std::error_code ec;
      if (!before.count(path)) fs::remove_all(w + "/" + path, ec);
    }
  }
}

}  // namespace
