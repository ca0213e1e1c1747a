// The real engine's tables are populated ahead of its search: the search
// takes no page faults on table memory. (That an engine left idle comes to
// hold its tables whole is measured by bench/table-start --idle.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/engine/protocol_harness.h"

namespace {

// Page faults the engine's own thread has taken (the helper's are its own).
long main_thread_faults(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // After the name: state, ppid, pgrp, session, tty, tpgid, flags, minflt.
  for (int i = 0; i < 8; ++i) fields >> field;
  return fields ? std::stol(field) : -1;
}

bool read_until(engine_proc* e, const std::string& start) {
  std::string line;
  while (read_line(e, &line, 60000))
    if (line.rfind(start, 0) == 0) return true;
  return false;
}

// The faults of the engine's thread in a search of about a second from the
// start position; -1 when the search gave no move.
long faults_of_a_search(engine_proc* e) {
  for (const char* line : {"new", "level 0 1 0", "time 3000", "otim 3000", "hint"}) send_line(e, line, 0);
  if (!read_until(e, "telluser")) return -1;
  const long before = main_thread_faults(e->pid);
  send_line(e, "go", 0);
  if (!read_until(e, "move ")) return -1;
  return main_thread_faults(e->pid) - before;
}

// Right after the start, with population under way at its lowest priority
// (the rest of it needs idle time, which a test cannot count on).
TEST(TablePopulation, TheSearchTakesNoFaultsOnTableMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow of the tables faults on first reads";
#endif
  long faults[2] = {-1, -1};
  const int sizes[2] = {1, 512};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE("-ht " + std::to_string(sizes[i]));
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    engine_proc e;
    ASSERT_TRUE(start_engine(&e, dir, {"-ht", std::to_string(sizes[i])}));
    send_line(&e, "xboard", 0);
    send_line(&e, "protover 2", 0);
    EXPECT_TRUE(read_until(&e, "feature"));
    faults[i] = faults_of_a_search(&e);
    kill_engine(&e);
    remove_tree(dir);
  }
  ASSERT_GE(faults[0], 0);
  ASSERT_GE(faults[1], 0);
  // Faults on other memory come the same at both sizes; first writes to a
  // table of 512 MB would come by the ten thousand.
  EXPECT_LT(faults[1], faults[0] + 1000);
}

}  // namespace
