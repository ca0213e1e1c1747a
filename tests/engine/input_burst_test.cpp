// A front end sends its lines in bursts: "time", "otim" and the move come
// together. Each line must be taken as soon as the one before is done, not
// one per pause on the input, or at 5 s a game the engine loses on time
// before it starts to think. A pause is a sleep of the process, and the
// kernel counts them: a burst taken at once costs none, a line per pause
// costs one a line, whatever the machine's load.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/control.h"
#include "engine/input.h"
#include "engine/logs.h"
#include "tests/engine/piped_input.h"
#include "tests/engine/protocol_harness.h"

namespace {

const std::string FEATURE = "feature myname=\"Tarvish ver 2.14k3\" ics=1 setboard=1 analyze=0 sigint=0 done=1";
constexpr int BURST = 60;
// A burst taken at once sleeps not at all; this leaves room for a few
// sleeps that have nothing to do with the input (a page read from disk).
constexpr long SLEEPS_ALLOWED = BURST / 4;

std::string burst_lines() {
  std::string bytes;
  for (int i = 0; i < BURST; ++i) bytes += "otim 100\n";
  return bytes;
}

// How often a process has gone to sleep, or -1 when it cannot be read.
long sleeps_of(pid_t pid) {
  const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("\nvoluntary_ctxt_switches:");
  if (at == std::string::npos) return -1;
  return std::atol(status.c_str() + at + 25);
}

bool read_until(engine_proc* e, const std::string& prefix) {
  std::string line;
  while (read_line(e, &line, 20000))
    if (line.rfind(prefix, 0) == 0) return true;
  return false;
}

class InputBurst : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(start_engine(&engine, dir)) << tarvish_binary_path();
    send_line(&engine, "xboard", 0);
    send_line(&engine, "protover 2", 0);
    ASSERT_TRUE(read_until(&engine, FEATURE));
  }
  void TearDown() override {
    kill_engine(&engine);
    remove_tree(dir);
  }
  // Sends the burst, then the tail, then "hint", in one write, and returns
  // how often the engine slept until the hint's reply (-1 when it did not
  // come). The tail leaves the engine searching, where it never sleeps, so
  // nothing after the burst adds to the count.
  long sleeps_over_burst(const std::vector<std::string>& tail) {
    std::string bytes = burst_lines();
    for (const std::string& l : tail) bytes += l + "\n";
    bytes += "hint\n";
    const long before = sleeps_of(engine.pid);
    send_raw(&engine, bytes);
    std::string line;
    while (read_line(&engine, &line, 20000))
      if (line == HINT_REPLY) {
        const long after = sleeps_of(engine.pid);
        return before < 0 || after < 0 ? -1 : after - before;
      }
    return -1;
  }
  std::string dir;
  engine_proc engine;
};

// The idle engine takes the burst and then the "go" that ends it.
TEST_F(InputBurst, IdleEngineTakesABurstAtOnce) {
  for (const char* l : {"new", "nopost", "easy", "level 0 5 0"}) send_line(&engine, l, 0);
  const long sleeps = sleeps_over_burst({"time 30000", "otim 30000", "go"});
  ASSERT_GE(sleeps, 0) << "no reply to hint";
  EXPECT_LE(sleeps, SLEEPS_ALLOWED) << "sleeps while " << BURST << " lines waited";
  send_line(&engine, "force", 0);
}

// While it searches, on its own move or on the opponent's time, the engine
// takes the burst just as fast: a front end replaying a game or taking
// moves back sends hundreds of lines during a think. The think here lasts
// about 10 s, the pondering until its move comes.
TEST_F(InputBurst, SearchingEngineTakesABurstAtOnce) {
  const struct {
    const char* name;
    std::vector<std::string> start;
    bool move_first;  // the burst comes after the engine's move, while it ponders
  } cases[] = {
      {"thinking", {"new", "nopost", "easy", "level 0 5 0", "time 30000", "otim 30000", "go"}, false},
      {"pondering", {"new", "nopost", "hard", "level 0 5 0", "time 6100", "otim 6100", "go"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& l : c.start) send_line(&engine, l, 0);
    if (c.move_first) {
      ASSERT_TRUE(read_until(&engine, "move "));
    }
    // The search has begun once it answers.
    send_line(&engine, "hint", 0);
    ASSERT_TRUE(read_until(&engine, HINT_REPLY));
    const long sleeps = sleeps_over_burst({});
    ASSERT_GE(sleeps, 0) << "no reply to hint";
    EXPECT_LE(sleeps, SLEEPS_ALLOWED) << "sleeps while " << BURST << " lines waited";
    send_line(&engine, "force", 0);
  }
}

// After its move the engine waits for the opponent's, which ends the burst.
TEST_F(InputBurst, WaitingEngineTakesABurstAtOnce) {
  for (const char* l : {"new", "nopost", "easy", "level 0 1 0", "time 6000", "otim 6000", "go"}) send_line(&engine, l, 0);
  ASSERT_TRUE(read_until(&engine, "move "));
  const long sleeps = sleeps_over_burst({"time 6000", "otim 6000", "e7e5"});
  ASSERT_GE(sleeps, 0) << "no reply to hint";
  EXPECT_LE(sleeps, SLEEPS_ALLOWED) << "sleeps while " << BURST << " lines waited";
  send_line(&engine, "force", 0);
}

// The same in the test process, on a pipe: one look for input carries out
// every line waiting, and a wait never sleeps while a line is waiting.
class InputBurstHere : public PipedInputTest {
 protected:
  // Lines carried out so far: each is logged to "stdout.1" after "Xboard : ".
  int lines_carried_out() {
    const std::string log = read_file(dir + "/stdout.1");
    int n = 0;
    for (size_t at = log.find("Xboard : "); at != std::string::npos; at = log.find("Xboard : ", at + 1)) ++n;
    return n;
  }
  static long own_sleeps() {
    rusage u;
    return getrusage(RUSAGE_THREAD, &u) == 0 ? u.ru_nvcsw : -1;
  }
};

TEST_F(InputBurstHere, OneLookCarriesOutEveryWaitingLine) {
  write_in(burst_lines());
  handle_input();
  EXPECT_EQ(lines_carried_out(), BURST);
  handle_input();
  EXPECT_EQ(lines_carried_out(), BURST);
}

TEST_F(InputBurstHere, AWaitReturnsAtOnceWhileALineWaits) {
  write_in(burst_lines());
  // The first look reads the whole burst and takes its first line.
  ASSERT_EQ(poll_input(), 1);
  pending_cmd.pending = 0;
  const long before = own_sleeps();
  ASSERT_GE(before, 0);
  int taken = 1;
  while (taken < BURST) {
    wait_for_input(50);
    if (!poll_input()) break;
    pending_cmd.pending = 0;
    ++taken;
  }
  EXPECT_EQ(taken, BURST);
  EXPECT_LE(own_sleeps() - before, SLEEPS_ALLOWED) << "sleeps while " << BURST << " lines waited";
}

}  // namespace
