// An engine with nothing to do sleeps: between the looks at its input it
// takes next to no CPU, and an input it cannot read at all ends it rather
// than keeping it awake.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/protocol_harness.h"

namespace {

// The times the engine's own thread has gone to sleep, from /proc.
long wake_ups(pid_t pid) {
  const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("\nvoluntary_ctxt_switches:");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 25);
}

// Idle, with tables so small that nothing is left to populate, the engine
// wakes about ten times a second to look at its input: a wait shortened
// to microseconds would wake it thousands of times and take a tenth of a
// core.
TEST(IdleEngine, AnIdleEngineSleepsBetweenItsLooksAtTheInput) {
  const std::string dir = make_temp_dir();
  ASSERT_FALSE(dir.empty());
  engine_proc e;
  ASSERT_TRUE(start_engine(&e, dir));
  std::string line;
  for (const char* l : {"xboard", "protover 2", "hint"}) send_line(&e, l, 0);
  while (read_line(&e, &line, 60000) && line != HINT_REPLY) {
  }
  ASSERT_EQ(line, HINT_REPLY);
  constexpr int IDLE_MS = 2000;
  const long woke = wake_ups(e.pid);
  const double cpu = cpu_seconds_so_far(e.pid);
  ASSERT_GE(woke, 0);
  ASSERT_GE(cpu, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(IDLE_MS));
  const long woke_idle = wake_ups(e.pid) - woke;
  const double cpu_idle = cpu_seconds_so_far(e.pid) - cpu;
  EXPECT_LT(woke_idle, 100) << "wake-ups in " << IDLE_MS << " ms idle";
  EXPECT_LT(cpu_idle, 0.1) << "CPU seconds in " << IDLE_MS << " ms idle";
  // And it still answers at once.
  send_line(&e, "hint", 0);
  EXPECT_TRUE(read_line(&e, &line, 10000));
  EXPECT_EQ(line, HINT_REPLY);
  kill_engine(&e);
  remove_tree(dir);
}

// Started with its standard input closed, the engine cannot read a line:
// that is the end of its input, and it ends by itself, not spinning on a
// look that fails at once every time. The speed measurement of its start
// takes a second of CPU; a spin until the kill, all of the ten. Without
// its output and errors as well, nothing it says (here the warning of
// tablebases asked for and not found) reaches the book it made, which the
// next start reads.
TEST(IdleEngine, AnEngineStartedWithoutInputEnds) {
  struct row {
    const char* what;
    run_limits closed;
  };
  const row rows[] = {
      {"no input", {.input_closed = true}},
      {"no standard stream", {.input_closed = true, .output_closed = true, .errors_closed = true}},
  };
  for (const row& w : rows) {
    SCOPED_TRACE(w.what);
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    const std::vector<std::string> args = {"-ht", "1", "-fi", dir, "-fd", dir, "-fe", dir};
    std::vector<std::string> with_tables = args;
    with_tables.insert(with_tables.end(), {"-egtb", "1"});
    const run_result r = run_tarvish(with_tables, dir, "", 10000, w.closed, {"EGTB4TARVISH=" + dir});
    EXPECT_EQ(r.status, 0) << "-1: killed after 10 s; " << r.err;
    EXPECT_LT(r.cpu_seconds, 5.0);
    // Its input was never the speed measurement's pipe either.
    const std::string err = read_file(dir + "/err.1");
    EXPECT_EQ(err.find("speed measurement"), std::string::npos) << err;
    // Its streams are /dev/null, not a pipe's end: no write to them fails,
    // which would leave its error in the next line of err.1.
    EXPECT_EQ(err.find("Bad file descriptor"), std::string::npos) << err;
    const run_result next = run_tarvish(args, dir, "quit\n", 10000);
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(next.err, "");
    remove_tree(dir);
  }
}

}  // namespace
