/*
 * Checks the log writers by the bytes they leave on disk. Each fixture case points the log
 * directory at a fresh folder under /tmp, calls the writers and compares err.1, stdin.1, flow.1
 * and stdout.1 with the expected text; errno is followed as closely, since log_error uses it up
 * and the other writers must leave it alone. The directory is shared by the whole process, so
 * tear-down sets it back to "." before the folder goes. The LogClock cases write no files: they
 * check the stamp text, the millisecond clock and the stopwatch, whose global state they set by
 * hand.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "board/move.h"
#include "engine/logs.h"
#include "engine/text.h"
#include "tests/support/fixtures.h"

namespace {

// A file that cannot be opened reads as "<missing>", so a comparison fails with a telling text
// instead of taking it for an empty log.
std::string read_file(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return "<missing>";
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Length of a leading "===> hh:mm:ss.ms <===\n" line (milliseconds without
// leading zeros), or 0 when the text does not start with one.
size_t stamp_length(const std::string& s) {
  // The bound check lets the fixed offsets below be probed in a text of any length.
  auto digit = [&](size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
  if (s.compare(0, 5, "===> ") != 0) return 0;
  for (size_t i : {5, 6, 8, 9, 11, 12})
    if (!digit(i)) return 0;
  // The digit found at 12 proves at least 13 characters, so s[13] is at worst the terminating NUL.
  if (s[7] != ':' || s[10] != ':' || s[13] != '.') return 0;
  size_t i = 14;
  while (digit(i) && i < 17) ++i;
  // Needs one digit or more, and a zero in front only when it stands alone: ".0" and ".40" pass,
  // ".05" ends at i = 16 and is refused.
  if (i == 14 || (s[14] == '0' && i > 15)) return 0;
  if (s.compare(i, 6, " <===\n") != 0) return 0;
  // For "===> 09:05:03.40 <===\n" i is 16, which gives 22, the offset of the text after the stamp.
  return i + 6;
}

// rmdir takes only an empty folder, so whatever a case makes besides the four logs must be listed
// in made.
class Logs : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tarvish-logs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ASSERT_EQ(set_log_dir(dir.c_str()), 0);
  }
  void TearDown() override {
    set_log_dir(".");
    // Backwards, so that a file or inner folder goes before the folder that holds it.
    for (auto it = made.rbegin(); it != made.rend(); ++it) std::remove(it->c_str());
    for (const char* f : {"err.1", "stdin.1", "flow.1", "stdout.1"})
      std::remove((dir + "/" + f).c_str());
    rmdir(dir.c_str());
  }
  std::string file(const char* name) const { return read_file(dir + "/" + name); }

  std::string dir;
  std::vector<std::string> made;  // extra files and folders, removed last-made first
};

}  // namespace

TEST_F(Logs, EachWriterAppendsItsOwnForm) {
  log_stdin("xboard", 0);
  log_stdin("protover 2", 0);
  log_flow("thinking\n", 0);
  // Moves go to flow.1 as coordinates; the castling word carries squares 0 and 0, yet must come
  // out as the black king's e8c8.
  log_move(make_move_word(P_PROM_S, sq("b7"), sq("b8"), WHT));
  log_move(make_move_word(CASTLE_000, 0, 0, BLK));
  log_stdout("move e2e4\n", 0);
  log_stdout("no newline", 0);
  EXPECT_EQ(file("stdin.1"), "xboard\nprotover 2\n");
  EXPECT_EQ(file("flow.1"), "thinking\nmove b7b8n\nmove e8c8\n");
  EXPECT_EQ(file("stdout.1"), "move e2e4\nno newline");
  EXPECT_FALSE(exists(dir + "/err.1"));
}

TEST_F(Logs, SecondErrorShowsTheTextOfErrorNumberZero) {
  errno = ENOENT;
  log_error("find_position() 02\n", 0);
  // The first entry uses up ENOENT, so the second, with no failure in between, shows strerror(0).
  // An entry ends in a newline and a blank, hence the blank before the second one.
  EXPECT_EQ(errno, 0);
  log_error("opening_request() 11 - OPN_NEXT_MOVE!\n", 0);
  std::string expect = std::string("-- perror(): ") + std::strerror(ENOENT) +
                       " -- find_position() 02\n -- perror(): " + std::strerror(0) +
                       " -- opening_request() 11 - OPN_NEXT_MOVE!\n ";
  EXPECT_EQ(file("err.1"), expect);
}

TEST_F(Logs, OtherWritersLeaveErrnoAlone) {
  errno = EACCES;
  log_flow("a\n", 1);
  log_stdin("b", 0);
  log_stdout("c\n", 0);
  EXPECT_EQ(errno, EACCES);
}

TEST_F(Logs, TimeStampLineComesBeforeTheText) {
  log_flow("searching\n", 1);
  errno = 0;
  log_error("warning : opening_request() 13 - OPN_NEXT_MOVE!\n", 1);
  std::string flow = file("flow.1");
  size_t n = stamp_length(flow);
  ASSERT_GT(n, 0u) << flow;
  EXPECT_EQ(flow.substr(n), "searching\n");
  std::string err = file("err.1");
  n = stamp_length(err);
  ASSERT_GT(n, 0u) << err;
  EXPECT_EQ(err.substr(n), std::string("-- perror(): ") + std::strerror(0) +
                               " -- warning : opening_request() 13 - OPN_NEXT_MOVE!\n ");
}

TEST_F(Logs, MissingFolderMakesEveryWriteASilentNoOp) {
  std::string missing = dir + "/not-there";
  // A folder that does not exist is accepted here; its absence shows only in the writes.
  ASSERT_EQ(set_log_dir(missing.c_str()), 0);
  errno = EINTR;
  log_flow("x\n", 1);
  log_stdin("y", 1);
  log_stdout("z\n", 0);
  log_move(make_move_word(P_MOVE, sq("e2"), sq("e4"), WHT));
  // The failed writes must not leave an error number of their own; log_error alone resets it, even
  // with nowhere to write.
  EXPECT_EQ(errno, EINTR);
  log_error("main() 01\n", 1);
  EXPECT_EQ(errno, 0);
  EXPECT_FALSE(exists(missing));
  // Back in the real folder, the earlier texts must not turn up: they were neither held back nor
  // sent to the previous directory.
  ASSERT_EQ(set_log_dir(dir.c_str()), 0);
  EXPECT_FALSE(exists(dir + "/flow.1"));
  EXPECT_FALSE(exists(dir + "/err.1"));
}

TEST_F(Logs, LongestDirectoryIsUsedWholeAndOneMoreIsRefused) {
  // Nest folders until the name is exactly LOG_DIR_MAX long, so that
  // "<dir>/stdout.1" and its NUL fill the 1024-byte path exactly.
  std::string deep = dir;
  while (deep.size() < LOG_DIR_MAX) {
    size_t room = LOG_DIR_MAX - deep.size() - 1;  // after the "/"
    // A rest above 200 is cut to 100, which leaves room - 101, at least 100, for the next round.
    // So no part is empty and the last one ends exactly at the limit.
    if (room > 200) room = 100;
    deep += "/" + std::string(room, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0) << deep.size();
    made.push_back(deep);
  }
  ASSERT_EQ(deep.size(), LOG_DIR_MAX);
  ASSERT_EQ(set_log_dir(deep.c_str()), 0);
  EXPECT_EQ(std::string(get_log_dir()), deep);
  log_stdout("deep\n", 0);
  EXPECT_EQ(read_file(deep + "/stdout.1"), "deep\n");
  made.push_back(deep + "/stdout.1");

  std::string too_long = deep + "e";
  const char* why = nullptr;
  EXPECT_EQ(set_log_dir(too_long.c_str(), &why), -1);
  ASSERT_NE(why, nullptr);
  EXPECT_NE(std::string(why).find("1024"), std::string::npos) << why;
  EXPECT_EQ(std::string(get_log_dir()), deep);  // the old directory stays

  std::string far_too_long(5000, 'x');
  EXPECT_EQ(set_log_dir(far_too_long.c_str()), -1);
  // Cleared so that the message checked below must come from the call with a null directory.
  why = nullptr;
  EXPECT_EQ(set_log_dir(nullptr, &why), -1);
  EXPECT_NE(why, nullptr);
  EXPECT_EQ(std::string(get_log_dir()), deep);
}

TEST(LogClock, TimeStampLineFormat) {
  const char* old_tz = std::getenv("TZ");
  // Copied, because setenv may invalidate the text getenv pointed to; old_tz afterwards only tells
  // whether TZ was set.
  std::string saved = old_tz ? old_tz : "";
  // The expected hours below are UTC, so the zone must be fixed before the first stamp is
  // formatted.
  setenv("TZ", "UTC", 1);
  tzset();

  char line[LOG_STAMP_MAX];
  const int64_t day = 86400 * int64_t(19000);  // some midnight, UTC
  format_log_timestamp_at(line, sizeof line, day + 9 * 3600 + 5 * 60 + 3, 40);
  EXPECT_STREQ(line, "===> 09:05:03.40 <===\n");
  format_log_timestamp_at(line, sizeof line, day + 23 * 3600 + 59 * 60 + 59, 5);
  EXPECT_STREQ(line, "===> 23:59:59.5 <===\n");
  format_log_timestamp_at(line, sizeof line, day, 0);
  EXPECT_STREQ(line, "===> 00:00:00.0 <===\n");
  format_log_timestamp_at(line, sizeof line, day + 12 * 3600, 999);
  EXPECT_STREQ(line, "===> 12:00:00.999 <===\n");

  // A short buffer is cut, never overrun.
  char small[12];
  // The X filling makes a write past the given size visible: size 8 holds seven characters and the
  // NUL, and small[8] must stay X.
  std::memset(small, 'X', sizeof small);
  format_log_timestamp_at(small, 8, day, 0);
  EXPECT_STREQ(small, "===> 00");
  EXPECT_EQ(small[8], 'X');

  if (old_tz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(LogClock, ClockMsFollowsTheMonotonicClock) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  int64_t before = int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  int64_t a = clock_ms();
  int64_t b = clock_ms();
  EXPECT_LE(before, a);
  EXPECT_LE(a, b);
  // The upper bound catches a clock of another unit or another starting point, which the order
  // checks alone could let through.
  EXPECT_LT(b - before, 1000);
}

TEST(LogClock, StopwatchKeepsTheFirstStart) {
  stopwatch_reset();
  EXPECT_EQ(the_stopwatch.running, 0);
  stopwatch_start();
  EXPECT_EQ(the_stopwatch.running, 1);
  // Pretend the start was five seconds ago instead of sleeping.
  the_stopwatch.start -= 5;
  const time_t first = the_stopwatch.start;
  stopwatch_start();
  EXPECT_EQ(the_stopwatch.start, first);
  double s = stopwatch_seconds();
  // The range of a second allows for the clock ticking over between the start and this reading.
  EXPECT_GE(s, 5.0);
  EXPECT_LE(s, 6.0);

  // Stopped, the reading is the fixed span from start to stop.
  stopwatch_stop();
  EXPECT_EQ(the_stopwatch.running, 0);
  // With both ends fixed the span is exactly 3, whatever time the test itself takes.
  the_stopwatch.start = the_stopwatch.stop - 3;
  EXPECT_EQ(stopwatch_seconds(), 3.0);

  // After a reset a new start takes a fresh time.
  stopwatch_reset();
  // Zeroed so that a positive value afterwards can only come from the new start.
  the_stopwatch.start = 0;
  stopwatch_start();
  EXPECT_GT(the_stopwatch.start, 0);
  stopwatch_reset();
}
