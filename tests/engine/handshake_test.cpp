// The start of a session: the feature line comes at once, the speed index
// is still measured (beside the handshake), and the book runs, which never
// search, do not measure it at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "engine/speed_index.h"
#include "engine/time_state.h"
#include "tests/engine/protocol_harness.h"
#include "tests/support/watchdog.h"

namespace {

const char FEATURE[] = "feature myname=\"Tarvish ver 2.14k3\" ics=1 setboard=1 analyze=0 sigint=0 done=1";
// The measurement alone takes more than 1199 ms.
constexpr int MEASUREMENT_MS = 1200;

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The first child of parent that is not in before, within timeout_ms; -1
// when none came.
pid_t new_child(pid_t parent, const std::vector<pid_t>& before, int timeout_ms) {
  const int64_t end = now_ms() + timeout_ms;
  do {
    for (pid_t kid : child_processes(parent))
      if (std::find(before.begin(), before.end(), kid) == before.end()) return kid;
    usleep(1000);
  } while (now_ms() < end);
  return -1;
}

// The measuring process is held stopped (it takes over a second before its
// figure is written, far longer than finding it takes), so whatever the
// engine or the machine's load does meanwhile, the measurement cannot end.
pid_t hold_measurer(pid_t parent, const std::vector<pid_t>& before) {
  const pid_t measurer = new_child(parent, before, 20000);
  if (measurer > 0) kill(measurer, SIGSTOP);
  return measurer;
}

class Handshake : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override { remove_tree(dir); }
  std::string dir;
};

// With its measurement held, the engine still answers the handshake, and
// ends on "quit" or the end of its input.
TEST_F(Handshake, FeatureLineComesBeforeTheSpeedMeasurementEnds) {
  for (const char* last : {"quit", ""}) {
    SCOPED_TRACE(*last ? last : "end of input");
    engine_proc p;
    ASSERT_TRUE(start_engine(&p, dir));
    const pid_t measurer = hold_measurer(p.pid, {});
    ASSERT_GT(measurer, 0) << "no measuring process beside the engine";
    EXPECT_EQ(wait_for_state(measurer, "TZ", 10000), 'T') << "the measurement ended before it was held";
    send_line(&p, "xboard", 0);
    send_line(&p, "protover 2", 0);
    std::string line;
    EXPECT_TRUE(read_line(&p, &line, 20000));
    EXPECT_EQ(line, FEATURE);
    EXPECT_EQ(process_state(measurer), 'T');
    send_line(&p, "new", 0);
    if (*last) send_line(&p, last, 0);
    EXPECT_TRUE(close_input_and_wait(&p, 20000));
    EXPECT_EQ(p.status, 0);
    kill_engine(&p);
    // It dies with the engine; a held one would otherwise linger.
    if (process_state(measurer) == 'T') kill(measurer, SIGKILL);
  }
}

// Adopted by the run's helper, a measuring process started by a book run
// would be counted whether it had ended or not when the run ended.
TEST_F(Handshake, BookRunsDoNotMeasureTheSpeed) {
  const std::string pgn = dir + "/one.pgn";
  std::ofstream(pgn) << "[Event \"x\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 Nc6 1-0\n";
  const std::vector<std::string> base = {"-ht", "1", "-fi", dir, "-fd", dir, "-fe", dir};
  for (const std::vector<std::string>& mode :
       {std::vector<std::string>{"-a", pgn}, std::vector<std::string>{"-s"}}) {
    std::vector<std::string> args = base;
    args.insert(args.end(), mode.begin(), mode.end());
    SCOPED_TRACE(mode[0]);
    const adopted_run r = run_tarvish_adopting(args, dir, 60);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.others, 0) << "processes started beside the run";
  }
}

TEST(SpeedIndex, MeasuredBesideTheEngineAndTakenWhenItComes) {
  watchdog guard(120, "SpeedIndex.MeasuredBesideTheEngineAndTakenWhenItComes");
  const int32_t saved = speed_index;
  speed_index = 7;  // no measurement can give this
  const std::vector<pid_t> before = child_processes(getpid());
  const int64_t start = now_ms();
  start_speed_measurement();
  // Neither call waits for the timing: held, it would never come.
  const pid_t measurer = hold_measurer(getpid(), before);
  ASSERT_GT(measurer, 0) << "no measuring process";
  ASSERT_EQ(wait_for_state(measurer, "TZ", 10000), 'T') << "the measurement ended before it was held";
  collect_speed_index();
  EXPECT_EQ(speed_index, 7);
  kill(measurer, SIGCONT);
  while (speed_index == 7 && now_ms() - start < 60000) {
    collect_speed_index();
    usleep(10000);
  }
  EXPECT_GE(now_ms() - start, MEASUREMENT_MS);
  EXPECT_GT(speed_index, 0);
  EXPECT_EQ(speed_index % 100, 0);
  EXPECT_NE(speed_index, 7);
  // Taken, the process is gone (reaped by the engine).
  EXPECT_EQ(process_state(measurer), 0);
  speed_index = saved;
}

}  // namespace
