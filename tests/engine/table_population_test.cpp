// The real engine's tables are populated ahead of its search: the search
// takes no page faults on table memory, whether population is still under
// way or done, and an engine left idle comes to hold its tables whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "engine/startup.h"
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

uint64_t resident_bytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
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

TEST(TablePopulation, TheSearchTakesNoFaultsOnTableMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow of the tables faults on first reads";
#endif
  struct run {
    int ht;
    long first = -1, populated = -1;
    uint64_t resident = 0;
  };
  run small{1}, big{512};
  table_sizes t{};
  ASSERT_EQ(table_sizes_for_ht(big.ht, &t), 0);
  const uint64_t table_bytes = table_megabytes(t) << 20;
  for (run* r : {&small, &big}) {
    SCOPED_TRACE("-ht " + std::to_string(r->ht));
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    engine_proc e;
    ASSERT_TRUE(start_engine(&e, dir, {"-ht", std::to_string(r->ht)}));
    send_line(&e, "xboard", 0);
    send_line(&e, "protover 2", 0);
    EXPECT_TRUE(read_until(&e, "feature"));
    // Right after the start, with population under way.
    r->first = faults_of_a_search(&e);
    // Left idle, the engine comes to hold its tables whole; then a new game
    // searches all of them.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (r == &big && resident_bytes(e.pid) < table_bytes * 9 / 10 &&
           std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    r->resident = resident_bytes(e.pid);
    r->populated = faults_of_a_search(&e);
    kill_engine(&e);
    remove_tree(dir);
  }
  ASSERT_GE(small.first, 0);
  ASSERT_GE(small.populated, 0);
  EXPECT_GE(big.resident, table_bytes * 9 / 10);
  // Faults on other memory come the same at both sizes; first writes to a
  // table of 512 MB would come by the ten thousand.
  EXPECT_GE(big.first, 0);
  EXPECT_LT(big.first, small.first + 1000);
  EXPECT_GE(big.populated, 0);
  EXPECT_LT(big.populated, small.populated + 1000);
}

}  // namespace
