// The real engine's tables are populated ahead of its search and in its
// idle time only: the search takes no page faults on table memory and
// brings nothing into memory, an engine left idle comes to hold its tables
// whole on huge pages, and population leaves the machine its reserve.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "board/table_memory.h"
#include "engine/startup.h"
#include "search/transposition.h"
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

// A figure of /proc/PID/status or smaps_rollup ("VmRSS", "AnonHugePages")
// in bytes, or -1.
int64_t proc_figure(pid_t pid, const char* file, const std::string& name) {
  const std::string text = read_file("/proc/" + std::to_string(pid) + "/" + file);
  const size_t at = text.find("\n" + name + ":");
  if (at == std::string::npos) return -1;
  return std::atoll(text.c_str() + at + name.size() + 2) * 1024;
}
int64_t resident(pid_t pid) { return proc_figure(pid, "status", "VmRSS"); }

// The bytes of the three tables at -ht n, their spare entries included.
int64_t table_bytes(int n) {
  table_sizes t;
  if (table_sizes_for_ht(n, &t) < 0) return -1;
  return int64_t((t.ht_entries + 32) * 18 + (t.pht_entries + 32) * 24 + (t.eht_entries + 32) * 12);
}

// Huge pages are granted where the system backs memory asked for them, or
// all memory, with them.
bool huge_pages_granted() {
  const std::string s = read_file("/sys/kernel/mm/transparent_hugepage/enabled");
  return s.find("[always]") != std::string::npos || s.find("[madvise]") != std::string::npos;
}

bool start_playing(engine_proc* e, const std::string& dir, int ht, const std::vector<std::string>& env = {},
                   const std::string& binary = "") {
  if (!start_engine(e, dir, {"-ht", std::to_string(ht)}, env, binary)) return false;
  send_line(e, "xboard", 0);
  send_line(e, "protover 2", 0);
  return read_until(e, "feature");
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

// Right after the start, with population under way: the search indexes
// only what was populated before it began.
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
    EXPECT_TRUE(start_playing(&e, dir, sizes[i]));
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

// Left idle, the engine comes to hold the whole of its tables, on huge
// pages where the system grants them: a population that stops at the head,
// or tables on small pages, fail here.
TEST(TablePopulation, AnIdleEngineHoldsItsWholeTablesOnHugePages) {
  constexpr int HT = 256;
  const int64_t tables = table_bytes(HT);
  const std::string dir = make_temp_dir();
  ASSERT_FALSE(dir.empty());
  engine_proc e;
  ASSERT_TRUE(start_playing(&e, dir, HT));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (resident(e.pid) < tables && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(resident(e.pid), tables);
  if (huge_pages_granted()) {
    EXPECT_GE(proc_figure(e.pid, "smaps_rollup", "AnonHugePages"), tables / 2);
  }
  kill_engine(&e);
  remove_tree(dir);
}

// A search brings nothing into memory, whatever is left to populate: the
// engine's own thread populates only while it waits. Its resident memory
// is taken twice while it certainly thinks (a long clock, nothing sent):
// at its first thinking line and a second later.
TEST(TablePopulation, ASearchBringsNothingIntoMemory) {
#if defined(__SANITIZE_ADDRESS__)
  // The shadow comes in as the search first reads the tables: tens of
  // megabytes a second on a loaded core.
  GTEST_SKIP() << "the sanitizer's shadow of the tables comes into memory on first reads";
#endif
  constexpr int HT = 1024;
  const std::string dir = make_temp_dir();
  ASSERT_FALSE(dir.empty());
  engine_proc e;
  ASSERT_TRUE(start_playing(&e, dir, HT));
  for (const char* line : {"new", "post", "level 0 100 0", "time 600000", "otim 600000", "go"}) send_line(&e, line, 0);
  std::string line;
  bool thinking = false;
  while (!thinking && read_line(&e, &line, 60000)) thinking = line.find_first_not_of(" 0123456789") > 0;
  ASSERT_TRUE(thinking) << line;
  const int64_t first = resident(e.pid);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const int64_t later = resident(e.pid);
  while (read_line(&e, &line, 0)) ASSERT_NE(line.rfind("move ", 0), 0u) << "the search ended too soon";
  ASSERT_LT(first, table_bytes(HT) / 2) << "the tables were whole before the search began";
  // A second of population brings in hundreds of megabytes.
  EXPECT_LT(later - first, int64_t{16} << 20);
  kill_engine(&e);
  remove_tree(dir);
}

// With little memory to spare, population stops at the reserve, says once
// in err.1 how far the tables are, and the engine plays on those tables.
TEST(TablePopulation, PopulationStopsAtTheReserve) {
  constexpr int HT = 512;
  constexpr uint64_t ROOM_MB = 150;  // above the reserve at the start
  memory_figures m;
  ASSERT_EQ(read_system_memory_figures(&m), 0);
  const uint64_t available_mb = (memory_reserve(m.total) >> 20) + ROOM_MB;
  const std::string dir = make_temp_dir();
  ASSERT_FALSE(dir.empty());
  engine_proc e;
  ASSERT_TRUE(start_playing(&e, dir, HT, {"TARVISH_AVAILABLE_MB=" + std::to_string(available_mb)},
                            tarvish_test_engine_path()));
  const std::string tag = "populate_idle_step() 03 - ";
  std::string err;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((err = read_file(dir + "/err.1")).find(tag) == std::string::npos &&
         std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const size_t at = err.find(tag);
  ASSERT_NE(at, std::string::npos) << err;
  unsigned long long ready_mb = 0, tables_mb = 0;
  ASSERT_EQ(std::sscanf(err.c_str() + err.find("the tables stay at ", at), "the tables stay at %llu of %llu MB",
                        &ready_mb, &tables_mb),
            2)
      << err;
  EXPECT_EQ(tables_mb, uint64_t(table_bytes(HT)) >> 20);
  EXPECT_LE(ready_mb, ROOM_MB);
  EXPECT_GE(ready_mb, ROOM_MB - 40);
  for (const char* line : {"new", "level 0 1 0", "time 6000", "otim 6000", "go"}) send_line(&e, line, 0);
  EXPECT_TRUE(read_until(&e, "move "));
  EXPECT_LT(resident(e.pid), int64_t(ROOM_MB + 40) << 20);
  err = read_file(dir + "/err.1");
  EXPECT_EQ(err.find(tag, at + 1), std::string::npos) << err;
  kill_engine(&e);
  remove_tree(dir);
}

// Started with less memory available than the reserve, the engine still
// takes the heads of its tables (a small table whole), as any program takes
// its working memory: they are what its searches index. Only what lies
// beyond them waits for memory, and the log names the part it has.
TEST(TablePopulation, AStartShortOfMemoryHasTheHeadsOfItsTables) {
  memory_figures m;
  ASSERT_EQ(read_system_memory_figures(&m), 0);
  const uint64_t short_mb = (memory_reserve(m.total) >> 20) - 200;
  const int64_t head = int64_t(TABLE_HEAD_BYTES);
  struct row {
    int ht;
    bool whole;  // the tables fit in the heads
  };
  for (const row r : {row{16, true}, row{512, false}}) {
    SCOPED_TRACE("-ht " + std::to_string(r.ht));
    const int64_t tables = table_bytes(r.ht);
    ASSERT_EQ(tables <= head, r.whole);
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    engine_proc e;
    ASSERT_TRUE(start_playing(&e, dir, r.ht, {"TARVISH_AVAILABLE_MB=" + std::to_string(short_mb)},
                              tarvish_test_engine_path()));
    // The heads come before the main loop reads the handshake.
    EXPECT_GE(resident(e.pid), r.whole ? tables : head);
    const std::string tag = "populate_idle_step() 03 - ";
    std::string err;
    if (!r.whole) {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while ((err = read_file(dir + "/err.1")).find(tag) == std::string::npos &&
             std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const size_t at = err.find("the tables stay at ");
      ASSERT_NE(at, std::string::npos) << err;
      unsigned long long ready_mb = 0, tables_mb = 0;
      ASSERT_EQ(std::sscanf(err.c_str() + at, "the tables stay at %llu of %llu MB", &ready_mb, &tables_mb),
                2);
      EXPECT_GE(ready_mb, uint64_t(head >> 20));
      EXPECT_LT(ready_mb, tables_mb);
    }
    // A game is played on them; a whole table is never said to stay short.
    for (const char* line : {"new", "level 0 1 0", "time 6000", "otim 6000", "go"}) send_line(&e, line, 0);
    EXPECT_TRUE(read_until(&e, "move "));
    if (r.whole) {
      EXPECT_EQ(read_file(dir + "/err.1").find("the tables stay"), std::string::npos);
    }
    kill_engine(&e);
    remove_tree(dir);
  }
}

}  // namespace
