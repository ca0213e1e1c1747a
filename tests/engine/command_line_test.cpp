// The command line of the real program: the banner, switch errors, table
// sizes and the book-building runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/game_generator.h"
#include "board/table_memory.h"
#include "book/book_files.h"
#include "engine/startup.h"
#include "search/split.h"
#include "tests/engine/protocol_harness.h"

namespace {

const char HT_MISSING[] = "\n====>\"-ht\" parameter not specified. You have to define size of hashtables.\n";

std::string framed(const std::string& text) {
  std::string l = "*" + text;
  while (l.size() < 73) l += ' ';
  return l + "*\n";
}

std::string expected_banner(bool with_speed) {
  const std::string stars(74, '*');
  // clang-format off
  const std::vector<std::string> texts = {
      "", "", "          Chess engine Drovask (Tarvish) ver 2.14k3 (19-IV-2012)", "", "", " Usage:",
      " === playing ===", "  winboard -fcp \"engine_executable -ht [size]\" -fd \"path_2_engine\"", "", " Options", "",
      "  -ht [size] - [size] specifies (megabytes) size of hashtables",
      "     recommended values : 9,24,38,62,67,91,105,120,129,166,225,262,325",
      "  -k  - forces sending kibitz info when playing on ICS",
      "  -egtb [size] - enables EGTB usage. [size] specifies cache size for",
      "                 EGTB. There should also exist an environment variable",
      "                 EGTB4TARVISH, which contains path to EGTB files.", "", " === book building ===",
      "  engine_executable -ht 1 -a [filename] -d [n]", "", " Options", "", "  a - add PGN file to opening book,",
      "      filename - name of PGN file", "  d - scannig games maximum n moves deep",
      "      (if -d option omitted n=16 by dafault)", "", " === sort index file ===", "  engine_executable -ht 1 -s",
      "", " === help info ===", "  engine_executable -h", "", ""};
  // clang-format on
  std::string b = "\n" + stars + "\n";
  for (const std::string& t : texts) b += framed(t);
  b += with_speed ? "*  Machine speed index     250000                                        *\n"
                  : framed("");
  b += framed("");
  b += stars + "\n";
  return b;
}

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override { remove_tree(dir); }
  run_result run(std::vector<std::string> args, const std::string& input = "") {
    return run_tarvish(args, dir, input, 20000);
  }
  std::vector<std::string> dirs() { return {"-fi", dir, "-fd", dir, "-fe", dir}; }
  std::string dir;
};

TEST_F(CommandLine, NoArgumentsGiveTheHtMessageAndTheBanner) {
  run_result r = run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, HT_MISSING);
  EXPECT_EQ(r.out, expected_banner(false));
}

// The banner names -h as the help command: alone it shows the banner, as
// a help run, with no word of the missing -ht.
TEST_F(CommandLine, HelpAloneShowsTheBanner) {
  run_result r = run({"-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected_banner(false));
  EXPECT_EQ(read_file(dir + "/err.1"), "");
}

TEST_F(CommandLine, HelpShowsTheInitialSpeedIndex) {
  run_result r = run({"-fe", dir, "-ht", "8", "-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected_banner(true));
}

TEST_F(CommandLine, SwitchErrorsGiveTheirMessageTheBannerAndAFailureStatus) {
  const std::string long_dir(2000, 'd');
  // A refused -ht value is named once: no "not specified" line after it.
  // Without -ht the speed line of the banner is blank.
  struct row {
    std::vector<std::string> args;
    std::string err;
    bool ht_read;
  };
  const std::vector<row> rows = {
      {{"-ht", "1", "-d", "0"}, "\n====>value in \"-d\" switch must be >0\n", true},
      {{"-d", "0"}, std::string("\n====>value in \"-d\" switch must be >0\n") + HT_MISSING, false},
      {{"-ht", "1", "-d"}, "\n====>mising value in \"-d\" switch\n", true},
      {{"-ht", "1", "-a"}, "\n====>missing string_value in \"-a\" switch\n", true},
      {{"-ht", "0"}, "\n====>value in \"-ht\" must be >=1\n", false},
      {{"-ht", "-5"}, "\n====>value in \"-ht\" must be >=1\n", false},
      {{"-ht"}, "\n====>missing value in \"-ht\" switch\n", false},
      {{"-ht", "99999999999"}, "\n====>value in \"-ht\" is too large\n", false},
      {{"-h", "-ht", "0"}, "\n====>value in \"-ht\" must be >=1\n", false},
      {{"-ht", "1", "-egtb", "-4"}, "\n====>value in \"-egtb\" switch must be >=1\n", true},
      {{"-ht", "1", "-egtb", "3000000000"}, "\n====>value in \"-egtb\" switch is too large\n", true},
      {{"-ht", "1", "-par", "x", "64"}, "\n====>invalid number_value in \"-par\" switch\n", true},
      {{"-ht", "1", "-par", "x"}, "\n====>missing number_value in \"-par\" switch\n", true},
      {{"-ht", "1", "-fi", long_dir}, "\n====>directory name in \"-fi\" switch is too long\n", true},
  };
  for (const row& w : rows) {
    std::vector<std::string> args = {"-fe", dir};
    args.insert(args.end(), w.args.begin(), w.args.end());
    run_result r = run(args);
    SCOPED_TRACE(w.err);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err, w.err);
    // The speed line shows the initial index once -ht has been read.
    EXPECT_EQ(r.out, expected_banner(w.ht_read));
  }
  // A log folder name that no log path can hold is refused, never cut.
  run_result r = run({"-fe", long_dir, "-ht", "1"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("log directory name too long"), std::string::npos) << r.err;
}

// Every number of the command line and of the book's lock wait is taken
// whole or refused by name, a mistyped switch is named rather than ending
// the line unseen, an empty folder name is refused, and a log folder that
// cannot be written is named once at the start while the run goes on. A
// run that ends with the banner keeps no logs but the err.1 of its
// messages. Each row runs in a folder of its own ("@" in a text stands for
// it, which holds a regular file "file", a fifo "fifo" and "link", a
// symbolic link to a folder that holds a folder "dat"), all rows at once:
// two of them wait out a book lock held for their whole run.
TEST_F(CommandLine, NumbersSwitchesAndLogFoldersAreTakenWholeOrRefusedByName) {
  enum output { PLAYS, BANNER, BANNER_BEFORE_HT };
  struct row {
    std::vector<std::string> args = {};
    std::vector<std::string> env = {};
    int status = 0;
    std::string err = {};  // the whole of standard error
    output out = PLAYS;
    std::string err1 = {};   // in err.1; when empty, err.1 names no lock wait
    bool lock_held = false;  // the book's folder is locked while the run lasts
    bool no_book = false;    // neither the folder nor @/sub holds a book after it
    std::string cwd = "@";
    bool needs_non_root = false;
  };
  const std::string long_value = std::string(80, '9') + "x";
  const auto not_a_number = [](const std::string& value, const std::string& name) {
    return "\n====>value \"" + value + "\" in \"" + name + "\" switch is not a number\n";
  };
  const auto wait_named = [](const std::string& value) {
    return "main() 06 - TARVISH_BOOK_WAIT_MS \"" + value +
           "\" is not a number from 0 to 60000: the wait is 3000 ms\n";
  };
  const auto wait_env = [](const std::string& value) {
    return std::vector<std::string>{"TARVISH_BOOK_WAIT_MS=" + value};
  };
  const std::vector<std::string> plays = {"-ht", "1"};
  const std::vector<row> rows = {
      {.args = {"-ht", "16MB"}, .status = 1, .err = not_a_number("16MB", "-ht"), .out = BANNER_BEFORE_HT},
      {.args = {"-ht", "1", "-d", "5x"}, .status = 1, .err = not_a_number("5x", "-d"), .out = BANNER},
      {.args = {"-ht", "4", "-x", "-fd", "@/sub"},
       .status = 1,
       .err = "\n====>unknown switch \"-x\"\n",
       .out = BANNER,
       .no_book = true},
      {.args = {"-fe", "@", "-d", "5"}, .status = 1, .err = HT_MISSING, .out = BANNER_BEFORE_HT},
      // A -ht that a switch error leaves unread is there, not missing.
      {.args = {"-x", "-ht", "64"},
       .status = 1,
       .err = "\n====>unknown switch \"-x\"\n",
       .out = BANNER_BEFORE_HT},
      // A word that is no switch ends the list: the -ht behind it is missing.
      {.args = {"game", "-ht", "64"}, .status = 1, .err = HT_MISSING, .out = BANNER_BEFORE_HT},
      {.args = {"-d", "0", "-ht", "1"},
       .status = 1,
       .err = "\n====>value in \"-d\" switch must be >0\n",
       .out = BANNER_BEFORE_HT},
      // The help and a switch error look at no log folder.
      {.args = {"-h"}, .status = 0, .out = BANNER_BEFORE_HT},
      {.args = {"-fe", "/proc", "-h"}, .status = 0, .out = BANNER_BEFORE_HT},
      {.args = {"-fe", "/proc", "-ht", "1", "-x"},
       .status = 1,
       .err = "\n====>unknown switch \"-x\"\n",
       .out = BANNER},
      {.args = {"-ht", ""}, .status = 1, .err = not_a_number("", "-ht"), .out = BANNER_BEFORE_HT},
      {.args = {"-ht", "00012"}, .status = 0},
      {.args = {"-ht", "1", "-egtb", "1e3"}, .status = 1, .err = not_a_number("1e3", "-egtb"), .out = BANNER},
      {.args = {"-ht", "1", "-par", "x", "07"}, .status = 0},
      {.args = {"-ht", "1", "-d", long_value},
       .status = 1,
       .err = not_a_number(long_value.substr(0, 64) + "...", "-d"),
       .out = BANNER},
      {.args = plays, .env = wait_env("abc"), .status = 0, .err1 = wait_named("abc"), .lock_held = true},
      {.args = plays, .env = wait_env(""), .status = 0, .err1 = wait_named("")},
      {.args = plays, .env = wait_env("0x10"), .status = 0, .err1 = wait_named("0x10")},
      {.args = plays, .env = wait_env("1e3"), .status = 0, .err1 = wait_named("1e3")},
      {.args = plays,
       .env = wait_env("2147483647"),
       .status = 0,
       .err1 = wait_named("2147483647"),
       .lock_held = true},
      {.args = plays, .env = wait_env("-5"), .status = 0, .err1 = wait_named("-5")},
      {.args = plays, .env = wait_env("60000"), .status = 0},
      {.args = plays, .env = wait_env("0"), .status = 0},
      {.args = {"-ht", "1", "-fe", "@/missing"},
       .status = 0,
       .err = "====>the logs cannot be kept: the folder @/missing does not exist\n"},
      // A folder switch that names no folder says so, whatever the mode bits.
      {.args = {"-ht", "1", "-fe", "@/file"},
       .status = 0,
       .err = "====>the logs cannot be kept: @/file is not a folder\n"},
      {.args = {"-ht", "1", "-fe", "@/fifo"},
       .status = 0,
       .err = "====>the logs cannot be kept: @/fifo is not a folder\n"},
      {.args = {"-ht", "1", "-fi", "@/fifo"},
       .status = 255,
       .err = "====>cannot open the book @/fifo/idx and ./dat: @/fifo is not a folder\n"},
      {.args = {"-ht", "1", "-fd", "@/file"},
       .status = 255,
       .err = "====>cannot open the book ./idx and @/file/dat: @/file is not a folder\n"},
      // A link to a folder is the folder (logs kept on another disk).
      {.args = {"-ht", "1", "-fe", "@/link"}, .status = 0},
      {.args = {"-ht", "1", "-fi", "@/link", "-fd", "@/missing"},
       .status = 255,
       .err =
           "====>cannot open the book @/link/idx and @/missing/dat: the folder @/missing does not exist\n"},
      {.args = {"-ht", "1", "-fi", "@", "-fd", "@/link"},
       .status = 255,
       .err = "====>cannot open the book @/idx and @/link/dat: @/link/dat is a folder\n"},
      // An empty name would be the root folder.
      {.args = {"-ht", "1", "-fe", ""},
       .status = 1,
       .err = "\n====>directory name in \"-fe\" switch is empty\n",
       .out = BANNER},
      {.args = {"-ht", "1", "-fi", ""},
       .status = 1,
       .err = "\n====>directory name in \"-fi\" switch is empty\n",
       .out = BANNER},
      {.args = {"-ht", "1", "-fd", ""},
       .status = 1,
       .err = "\n====>directory name in \"-fd\" switch is empty\n",
       .out = BANNER},
      {.args = {"-ht", "1", "-fi", "@", "-fd", "@"},
       .status = 0,
       .err = "====>the logs cannot be kept: the folder . cannot be written: Permission denied\n",
       .cwd = "@/ro",
       .needs_non_root = true},
      // Root passes the mode bits of /proc, where no file can be made: the
      // check makes the files as the writes would.
      {.args = {"-ht", "1", "-fe", "/proc"},
       .status = 0,
       .err = geteuid() == 0
                  ? "====>the logs cannot be kept: /proc/err.1 cannot be made: No such file or directory\n"
                  : "====>the logs cannot be kept: the folder /proc cannot be written: Permission denied\n"},
  };
  struct outcome {
    std::string dir;
    run_result r;
    int64_t ms = 0;
    std::string err1;
  };
  std::vector<outcome> got(rows.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].needs_non_root && geteuid() == 0) continue;
    threads.emplace_back([&, i] {
      const row& w = rows[i];
      outcome& o = got[i];
      o.dir = make_temp_dir();
      if (o.dir.empty()) return;
      const auto here = [&](const std::string& s) {
        return s.empty() || s[0] != '@' ? s : o.dir + s.substr(1);
      };
      mkdir((o.dir + "/sub").c_str(), 0755);
      mkdir((o.dir + "/ro").c_str(), 0555);
      std::ofstream(o.dir + "/file") << "x";
      mkfifo((o.dir + "/fifo").c_str(), 0644);
      mkdir((o.dir + "/books").c_str(), 0755);
      mkdir((o.dir + "/books/dat").c_str(), 0755);
      symlink("books", (o.dir + "/link").c_str());
      std::vector<std::string> args;
      for (const std::string& a : w.args) args.push_back(here(a));
      const int folder = w.lock_held ? open(o.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
      if (w.lock_held && flock(folder, LOCK_EX) != 0) {
        if (folder >= 0) close(folder);
        return;
      }
      const auto start = std::chrono::steady_clock::now();
      o.r = run_tarvish(args, here(w.cwd), "quit\n", 20000, {}, w.env);
      o.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                 .count();
      if (folder >= 0) close(folder);
      o.err1 = read_file(o.dir + "/err.1");
    });
  }
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < rows.size(); ++i) {
    const row& w = rows[i];
    const outcome& o = got[i];
    std::string what;
    for (const std::string& a : w.args) what += " [" + a + "]";
    for (const std::string& e : w.env) what += " " + e;
    SCOPED_TRACE(what);
    if (w.needs_non_root && geteuid() == 0) {
      std::printf("running as root: the row%s is skipped (mode bits do not refuse root)\n", what.c_str());
      continue;
    }
    ASSERT_FALSE(o.dir.empty());
    std::string err = w.err;
    for (size_t at = err.find('@'); at != std::string::npos; at = err.find('@', at + o.dir.size()))
      err.replace(at, 1, o.dir);
    EXPECT_EQ(o.r.status, w.status) << o.r.err;
    EXPECT_EQ(o.r.err, err);
    EXPECT_EQ(o.r.out, w.out == PLAYS ? std::string() : expected_banner(w.out == BANNER));
    if (w.err1.empty())
      EXPECT_EQ(o.err1.find("TARVISH_BOOK_WAIT_MS"), std::string::npos) << o.err1;
    else
      EXPECT_NE(o.err1.find(w.err1), std::string::npos) << o.err1;
    if (w.lock_held) {
      // The default wait was spent on the busy book: not none, not the value.
      EXPECT_GE(o.ms, 2500);
      EXPECT_NE(o.err1.find("main() 05 - the book is in use by another run: playing without it"),
                std::string::npos)
          << o.err1;
    }
    if (w.no_book) {
      EXPECT_FALSE(std::filesystem::exists(o.dir + "/idx"));
      EXPECT_FALSE(std::filesystem::exists(o.dir + "/sub/dat"));
    }
    if (w.out != PLAYS) {
      for (const char* log : {"/stdin.1", "/flow.1", "/stdout.1"})
        EXPECT_FALSE(std::filesystem::exists(o.dir + log)) << log;
      if (w.err.empty()) {
        EXPECT_FALSE(std::filesystem::exists(o.dir + "/err.1"));
      }
    }
    EXPECT_FALSE(std::filesystem::exists(o.dir + "/missing"));
    chmod((o.dir + "/ro").c_str(), 0755);
    remove_tree(o.dir);
  }
}

// Every start appends to the logs in its folder: in each of the four files
// the second run's entries follow the first's. The runs differ in the lock
// wait they name in err.1.
TEST_F(CommandLine, ASecondRunsLogsFollowTheFirsts) {
  std::vector<std::string> args = {"-ht", "1"};
  for (const std::string& a : dirs()) args.push_back(a);
  const std::string session = "xboard\nnew\nforce\ne2e4\nquit\n";
  const char* const logs[] = {"/err.1", "/stdin.1", "/flow.1", "/stdout.1"};
  ASSERT_EQ(run_tarvish(args, dir, session, 20000, {}, {"TARVISH_BOOK_WAIT_MS=first"}).status, 0);
  std::vector<std::string> first;
  for (const char* log : logs) {
    first.push_back(read_file(dir + log));
    ASSERT_NE(first.back(), "") << log;
  }
  ASSERT_EQ(run_tarvish(args, dir, session, 20000, {}, {"TARVISH_BOOK_WAIT_MS=second"}).status, 0);
  for (size_t i = 0; i < first.size(); ++i) {
    const std::string both = read_file(dir + logs[i]);
    EXPECT_EQ(both.substr(0, first[i].size()), first[i]) << logs[i] << " holds:\n" << both;
    EXPECT_GT(both.size(), first[i].size()) << logs[i];
  }
  EXPECT_NE(read_file(dir + "/err.1").find("\"second\""), std::string::npos);
}

// An import or a sort searches nothing, so its tables stay untouched zero
// pages: with some 900 MB of them it holds about the memory it holds with
// the smallest.
TEST_F(CommandLine, ImportAndSortLeaveTheTableMemoryUntouched) {
  table_sizes t{};
  ASSERT_EQ(table_sizes_for_ht(1024, &t), 0);
  if (table_megabytes(t) > physical_memory_mb())
    GTEST_SKIP() << "the machine cannot hold the tables of -ht 1024";
  std::ofstream(dir + "/g.pgn") << "[Event \"A\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 Nc6 1-0\n";
  constexpr long SLACK_KB = 16 * 1024;
  for (const std::vector<std::string>& mode : {std::vector<std::string>{"-a", dir + "/g.pgn"}, {"-s"}}) {
    SCOPED_TRACE(mode[0]);
    long peak_kb[2] = {0, 0};
    for (int big = 0; big < 2; ++big) {
      std::vector<std::string> args = {"-ht", big ? "1024" : "1"};
      for (const std::string& a : dirs()) args.push_back(a);
      args.insert(args.end(), mode.begin(), mode.end());
      const run_result r = run(args);
      ASSERT_EQ(r.status, 0) << r.err;
      peak_kb[big] = r.peak_rss_kb;
    }
    ASSERT_GT(peak_kb[0], 0);
    EXPECT_LT(peak_kb[1], peak_kb[0] + SLACK_KB)
        << "-ht 1: " << peak_kb[0] << " kB, -ht 1024: " << peak_kb[1] << " kB";
  }
}

// Memory that the start-up cannot have ends the run at once with the
// allocation message, before the book is opened: with -ht 1 the split block
// is the one big table, and an address space of its size cannot hold it
// beside the program; -ht 2000 asks for more table memory than the shell's
// "ulimit -v 1000000" leaves, which must be refused there and then, not
// taken as a table that the first game writes into.
TEST_F(CommandLine, AFailedStartUpAllocationEndsTheRunWithItsMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory takes more address space than any such limit";
#endif
  struct row {
    const char* ht;
    uint64_t address_space;
    bool plays_unbounded;  // the same run without the bound plays
  };
  const row rows[] = {
      {"1", uint64_t(sizeof(split_point)) * PLY_RECORDS, true},
      {"2000", uint64_t(1000000) * 1024, false},
  };
  for (const row& w : rows) {
    SCOPED_TRACE(w.ht);
    if (std::strcmp(w.ht, "2000") == 0 && physical_memory_mb() < 2000) {
      std::printf("the machine has less memory than -ht 2000 asks for: that row is skipped\n");
      continue;
    }
    const std::string here = dir + "/ht" + w.ht;
    ASSERT_EQ(mkdir(here.c_str(), 0755), 0);
    const std::vector<std::string> args = {"-ht", w.ht, "-fi", here, "-fd", here, "-fe", here};
    const std::string session = "xboard\nprotover 2\nnew\ngo\nquit\n";
    run_result r = run_tarvish(args, here, session, 20000, {.address_space = w.address_space});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "calloc failed during hashtables allocation\n");
    EXPECT_EQ(r.out, "");
    EXPECT_NE(read_file(here + "/err.1").find("calloc failed during hashtables allocation\n"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(here + "/idx"));
    if (!w.plays_unbounded) continue;
    r = run_tarvish(args, here, "xboard\nprotover 2\nquit\n", 20000);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("feature"), std::string::npos) << r.out;
  }
}

TEST_F(CommandLine, TableSizesForHt) {
  struct row {
    int64_t n;
    uint64_t ht, pht;
  };
  // 6000 is beyond the sizes 32-bit arithmetic can compute.
  const row rows[] = {{1, 43549, 5099},    {4, 43549, 5099},         {9, 256177, 28037},
                      {24, 894061, 96849}, {325, 13694261, 1477693}, {6000, 255026940, 27511869}};
  for (const row& r : rows) {
    table_sizes t{};
    ASSERT_EQ(table_sizes_for_ht(r.n, &t), 0) << r.n;
    EXPECT_EQ(t.ht_entries, r.ht) << r.n;
    EXPECT_EQ(t.pht_entries, r.pht) << r.n;
    EXPECT_EQ(t.eht_entries, 1u);
    EXPECT_EQ(t.aged_entries, 1024u);
  }
  table_sizes t{};
  EXPECT_EQ(table_sizes_for_ht(0, &t), -1);
  EXPECT_EQ(table_sizes_for_ht(1000000, &t), -1);
}

// Memory too short to populate the tables is told in err.1 with the figures
// population went by: the memory available (here made up, far below the
// machine's total) and the reserve kept for the machine.
TEST_F(CommandLine, ShortMemoryIsToldWithTheMemoryAvailable) {
  constexpr unsigned long long AVAILABLE_MB = 600;  // below every reserve
  memory_figures m = {0, 0};
  ASSERT_EQ(read_system_memory_figures(&m), 0);
  ASSERT_GT(m.total >> 20, 2 * AVAILABLE_MB);
  engine_proc e;
  // The heads of these tables come whatever the memory; the first step
  // beyond them finds it short.
  ASSERT_TRUE(start_engine(&e, dir, {"-ht", "256"}, {"TARVISH_AVAILABLE_MB=" + std::to_string(AVAILABLE_MB)},
                           tarvish_test_engine_path()));
  std::string err;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((err = read_file(dir + "/err.1")).find(" MB available, ") == std::string::npos &&
         std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(close_input_and_wait(&e, 20000));
  EXPECT_EQ(e.status, 0);
  kill_engine(&e);
  const size_t told = err.find(" MB available, ");
  ASSERT_NE(told, std::string::npos) << err;
  unsigned long long available = 0, kept = 0;
  ASSERT_EQ(std::sscanf(err.c_str() + err.find_last_not_of("0123456789", told - 1) + 1,
                        "%llu MB available, %llu MB kept for the machine", &available, &kept),
            2)
      << err;
  // What the start has taken into memory comes off the made-up figure.
  EXPECT_LE(available, AVAILABLE_MB) << err;
  EXPECT_GT(available, AVAILABLE_MB / 2) << err;
  EXPECT_EQ(kept, memory_reserve(m.total) >> 20) << err;
}

// Tables are only zero pages until the search writes them, so a size the
// machine cannot hold would start and die mid-game: it is refused by name.
TEST_F(CommandLine, TablesBeyondTheMachinesMemoryAreRefused) {
  const uint64_t ram = physical_memory_mb();
  if (ram == 0) GTEST_SKIP() << "the machine's memory is not known";
  table_sizes t{};
  ASSERT_EQ(table_sizes_for_ht(100000, &t), 0);
  if (table_megabytes(t) <= ram) GTEST_SKIP() << "this machine holds the largest tables";
  run_result r = run({"-fe", dir, "-ht", "100000"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err, "\n====>value 100000 in \"-ht\" switch needs more memory than the machine has (" +
                       std::to_string(ram) + " MB)\n");
  EXPECT_EQ(r.out, expected_banner(false));
  // -ht 64 asks for some 50 MB.
  ASSERT_EQ(table_sizes_for_ht(64, &t), 0);
  EXPECT_LT(table_megabytes(t), 100u);
}

TEST_F(CommandLine, ParsingStopsAtTheFirstNonSwitch) {
  std::vector<std::string> args = {"-ht", "1"};
  for (const std::string& a : dirs()) args.push_back(a);
  args.push_back("foo");
  args.push_back("-s");
  run_result r = run(args, "protover 2\nquit\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "feature myname=\"Tarvish ver 2.14k3\" ics=1 setboard=1 analyze=0 sigint=0 done=1\n");
}

TEST_F(CommandLine, ImportOfAMissingFileFails) {
  std::vector<std::string> args = {"-ht", "1"};
  for (const std::string& a : dirs()) args.push_back(a);
  args.push_back("-a");
  args.push_back(dir + "/missing.pgn");
  run_result r = run(args);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("missing.pgn"), std::string::npos) << r.err;
}

// A folder or a device has no text to import: refused with the reason,
// before a book is even opened.
TEST_F(CommandLine, ImportOfSomethingNotARegularFileIsRefused) {
  for (const std::string& what : {dir, std::string("/dev/null")}) {
    std::vector<std::string> args = {"-ht", "1"};
    for (const std::string& a : dirs()) args.push_back(a);
    args.push_back("-a");
    args.push_back(what);
    run_result r = run(args);
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_NE(r.err.find("====>cannot import \"" + what + "\": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(what == dir ? "it is a directory" : "it is not a regular file"), std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/idx")) << what;
  }
}

// A close that cannot write the book (here past a file-size limit) fails
// the run with the reason on standard error, and the book is as it was.
TEST_F(CommandLine, AnImportWhoseBookCannotBeWrittenFails) {
  ASSERT_EQ(game_gen::generate(dir + "/games.pgn", 40), 0);
  std::vector<std::string> args = {"-ht", "1"};
  for (const std::string& a : dirs()) args.push_back(a);
  args.push_back("-a");
  args.push_back(dir + "/games.pgn");
  // The index of 40 games stays below the limit, their records do not.
  run_result r = run_tarvish(args, dir, "", 20000, {.file_size = 24000});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("====>the book could not be written (close_files() 02: File too large)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(dir + "/idx"), "");
  EXPECT_EQ(read_file(dir + "/dat"), "");
  EXPECT_FALSE(std::filesystem::exists(dir + "/dat.journal"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/idx.new"));
}

// Past a file-size limit (a batch system's or a shared account's) the logs
// stop growing and the game goes on: a log write that fails never ends
// the engine, here within the first lines of every log.
TEST_F(CommandLine, AGameGoesOnPastAFileSizeLimit) {
  constexpr uint64_t LIMIT = 1024;
  engine_proc e;
  ASSERT_TRUE(start_engine(&e, dir, {"-ht", "16"}, {}, "", {.file_size = LIMIT}));
  for (const char* l : {"xboard", "protover 2", "new", "level 0 1 0", "time 300", "otim 300", "go"})
    send_line(&e, l, 0);
  std::string line;
  while (read_line(&e, &line, 60000) && line.rfind("move ", 0) != 0) {
  }
  EXPECT_EQ(line.rfind("move ", 0), 0u) << line;
  send_line(&e, "quit", 0);
  ASSERT_TRUE(close_input_and_wait(&e, 20000));
  EXPECT_EQ(e.status, 0);
  kill_engine(&e);
  size_t longest = 0;
  for (const char* log : {"/err.1", "/stdin.1", "/flow.1", "/stdout.1"})
    longest = std::max(longest, read_file(dir + log).size());
  EXPECT_EQ(longest, LIMIT);
}

// With err.1 already at a file-size limit, a mistaken command line still
// ends with its message, the banner and status 1: the limit's signal is
// set aside before the first switch is read, not once they are all read.
TEST_F(CommandLine, AMistakenCommandLineIsToldPastAFileSizeLimit) {
  constexpr uint64_t LIMIT = 1024;
  struct row {
    std::vector<std::string> args;
    std::string err;
    bool ht_read;
  };
  const std::vector<row> rows = {
      {{"-ht", "16", "-hx"}, "\n====>unknown switch \"-hx\"\n", true},
      {{}, HT_MISSING, false},
  };
  for (const row& w : rows) {
    SCOPED_TRACE(w.err);
    {
      std::ofstream full(dir + "/err.1", std::ios::trunc);
      full << std::string(LIMIT, 'x');
    }
    std::vector<std::string> args = {"-fe", dir};
    args.insert(args.end(), w.args.begin(), w.args.end());
    const run_result r = run_tarvish(args, dir, "", 20000, {.file_size = LIMIT});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, w.err);
    EXPECT_EQ(r.out, expected_banner(w.ht_read));
    EXPECT_EQ(read_file(dir + "/err.1").size(), LIMIT);
  }
}

uint32_t le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(s[at + size_t(i)]);
  return v;
}

TEST_F(CommandLine, ImportThenSortBuildsASortedBook) {
  {
    std::ofstream pgn(dir + "/small.pgn");
    pgn << "[Event \"A\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 1-0\n\n"
        << "[Event \"B\"]\n[Result \"0-1\"]\n\n1. d4 d5 2. c4 e6 0-1\n\n"
        << "[Event \"C\"]\n[Result \"1/2-1/2\"]\n\n1. e4 c5 2. Nf3 d6 1/2-1/2\n";
  }
  // A trailing slash on a folder is dropped.
  const std::vector<std::string> common = {"-ht", "1", "-fi", dir + "/", "-fd", dir + "/", "-fe", dir + "/"};
  std::vector<std::string> a = common;
  a.insert(a.end(), {"-a", dir + "/small.pgn", "-d", "3"});
  run_result r = run(a);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string idx_after_import = read_file(dir + "/idx");
  ASSERT_GT(idx_after_import.size(), 16u);
  EXPECT_GT(read_file(dir + "/dat").size(), 56u);

  std::vector<std::string> s = common;
  s.push_back("-s");
  r = run(s);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string idx = read_file(dir + "/idx");
  ASSERT_GE(idx.size(), 16u);
  const uint32_t count = le32(idx, 0);
  EXPECT_EQ(count, (idx.size() - 16) / 16);
  EXPECT_GT(count, 10u);
  EXPECT_EQ(le32(idx, 12), count);  // every entry sorted
  // Entries in key order: the key (bytes 8-15) then the flags.
  for (uint32_t i = 1; i < count; ++i) {
    auto key = [&](uint32_t k) {
      const size_t at = 16 + size_t(k) * 16;
      return std::make_pair(uint64_t(le32(idx, at + 12)) << 32 | le32(idx, at + 8), le32(idx, at + 4));
    };
    EXPECT_LE(key(i - 1), key(i)) << i;
  }
}

TEST_F(CommandLine, AReadOnlyBookIsReadAndNeverWritten) {
  std::vector<std::string> args = {"-ht", "1"};
  for (const std::string& a : dirs()) args.push_back(a);
  {
    std::ofstream pgn(dir + "/g.pgn");
    pgn << "[Event \"A\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 Nc6 1-0\n";
  }
  args.insert(args.end(), {"-a", dir + "/g.pgn"});
  ASSERT_EQ(run(args).status, 0);
  const std::string idx = read_file(dir + "/idx"), dat = read_file(dir + "/dat");
  book_read_only = 1;
  ASSERT_EQ(init_opening(dir.c_str(), dir.c_str()), 0);
  EXPECT_GT(the_idx_header.count, 1);
  close_opening();
  EXPECT_EQ(read_file(dir + "/idx"), idx);
  EXPECT_EQ(read_file(dir + "/dat"), dat);
  // No book is made where none can be written.
  const std::string empty = dir + "/empty";
  ASSERT_EQ(mkdir(empty.c_str(), 0755), 0);
  EXPECT_LT(init_opening(empty.c_str(), empty.c_str()), 0);
  EXPECT_NE(access((empty + "/idx").c_str(), F_OK), 0);
  book_read_only = 0;
}

// A book whose files are links into another folder is updated there: the
// links stay, and the book they lead to is the one a direct import makes.
TEST_F(CommandLine, ABookReachedThroughLinksIsUpdatedWhereItLies) {
  std::ofstream(dir + "/a.pgn") << "[Event \"A\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 Nc6 1-0\n";
  std::ofstream(dir + "/c.pgn") << "[Event \"C\"]\n[Result \"0-1\"]\n\n1. c4 c5 2. Nc3 Nc6 0-1\n";
  const std::string real = dir + "/real", linked = dir + "/linked", direct = dir + "/direct";
  for (const std::string& d : {real, linked, direct}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
  auto import = [&](const std::string& book, const std::string& pgn) {
    run_result r = run({"-ht", "1", "-fi", book, "-fd", book, "-fe", dir, "-a", dir + "/" + pgn});
    EXPECT_EQ(r.status, 0) << r.err;
  };
  import(real, "a.pgn");
  import(direct, "a.pgn");
  ASSERT_EQ(symlink((real + "/idx").c_str(), (linked + "/idx").c_str()), 0);
  ASSERT_EQ(symlink((real + "/dat").c_str(), (linked + "/dat").c_str()), 0);
  import(linked, "c.pgn");
  import(direct, "c.pgn");
  for (const char* f : {"/idx", "/dat"}) {
    EXPECT_TRUE(std::filesystem::is_symlink(linked + f)) << f;
    EXPECT_EQ(read_file(real + f), read_file(direct + f)) << f;
  }
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(linked)) entries += e.is_symlink() ? 1 : 100;
  EXPECT_EQ(entries, 2u);  // nothing but the two links
}

// The console line names what is wrong with the folders or the files; the
// note on write access only where writing is what was refused.
TEST_F(CommandLine, ABookThatCannotBeOpenedIsNamedWithItsReason) {
  std::ofstream(dir + "/afile") << "x";
  std::ofstream(dir + "/g.pgn") << "[Event \"A\"]\n[Result \"1-0\"]\n\n1. e4 e5 1-0\n";
  const std::string empty_idx = dir + "/empty-idx";
  ASSERT_EQ(mkdir(empty_idx.c_str(), 0755), 0);
  std::ofstream(empty_idx + "/idx");
  std::ofstream(empty_idx + "/dat") << std::string(56, '\0');
  const std::string idx_folder = dir + "/idx-folder";
  ASSERT_EQ(mkdir(idx_folder.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((idx_folder + "/idx").c_str(), 0755), 0);
  const std::vector<std::string> import = {"-a", dir + "/g.pgn"}, sort = {"-s"}, play = {};
  struct row {
    std::vector<std::string> mode;
    std::string fi, fd, err;
  };
  const std::string missing = dir + "/missing";
  const std::string refused =
      "open_files() 05 - book refused: idx is empty but dat holds 56 bytes of records; "
      "remove both files to start a new book\n";
  const std::vector<row> rows = {
      {play, dir + "/nowhere", dir,
       "====>cannot open the book " + dir + "/nowhere/idx and " + dir + "/dat: the folder " + dir +
           "/nowhere does not exist\n"},
      {import, missing, missing,
       "====>cannot open the book " + missing + "/idx and " + missing + "/dat: the folder " + missing +
           " does not exist\n"},
      {sort, dir, dir + "/nowhere",
       "====>cannot open the book " + dir + "/idx and " + dir + "/nowhere/dat: the folder " + dir +
           "/nowhere does not exist\n"},
      {import, dir + "/afile", dir + "/afile",
       "====>cannot open the book " + dir + "/afile/idx and " + dir + "/afile/dat: " + dir +
           "/afile is not a folder\n"},
      {import, dir + "/afile/sub", dir,
       "====>cannot open the book " + dir + "/afile/sub/idx and " + dir + "/dat: the folder " + dir +
           "/afile/sub cannot be reached: Not a directory\n"},
      {sort, idx_folder, idx_folder,
       "====>cannot open the book " + idx_folder + "/idx and " + idx_folder + "/dat: " + idx_folder +
           "/idx is a folder\n"},
      {import, empty_idx, empty_idx,
       refused + "====>cannot open the book " + empty_idx + "/idx and " + empty_idx +
           "/dat: the files are damaged (see err.1)\n"},
  };
  for (const row& w : rows) {
    std::vector<std::string> args = {"-ht", "1", "-fi", w.fi, "-fd", w.fd, "-fe", dir};
    args.insert(args.end(), w.mode.begin(), w.mode.end());
    run_result r = run(args, "quit\n");
    SCOPED_TRACE(w.err);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, w.err);
  }
  EXPECT_EQ(read_file(empty_idx + "/dat"), std::string(56, '\0'));
}

// Where the folder refuses writing, the runs that write say so; play,
// which would only have created an empty book, gives the reason alone.
TEST_F(CommandLine, AReadOnlyFolderNamesWriteAccessForImportAndSort) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root: a folder's mode bits do not refuse root's writes";
  std::ofstream(dir + "/g.pgn") << "[Event \"A\"]\n[Result \"1-0\"]\n\n1. e4 e5 1-0\n";
  const std::string logs = dir + "/logs";
  ASSERT_EQ(mkdir(logs.c_str(), 0755), 0);
  const std::string ro = dir + "/ro";
  ASSERT_EQ(mkdir(ro.c_str(), 0555), 0);
  const std::string head = "====>cannot open the book " + ro + "/idx and " + ro + "/dat: Permission denied";
  struct row {
    std::vector<std::string> mode;
    std::string err;
  };
  const std::vector<row> rows = {
      {{"-a", dir + "/g.pgn"}, head + " (import and sort need write access)\n"},
      {{"-s"}, head + " (import and sort need write access)\n"},
      {{}, head + "\n"},
  };
  for (const row& w : rows) {
    std::vector<std::string> args = {"-ht", "1", "-fi", ro, "-fd", ro, "-fe", logs};
    args.insert(args.end(), w.mode.begin(), w.mode.end());
    run_result r = run(args, "quit\n");
    SCOPED_TRACE(w.err);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, w.err);
  }
  chmod(ro.c_str(), 0755);
}

}  // namespace
