// A damaged tablebase file under a real session: the kit's report goes to
// standard error and "err.1", never to standard output, which the front
// end reads as the engine's own lines. One file is cut short (found at
// start-up), one holds noise in its blocks (found by a probe in a game).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/protocol_harness.h"
#include "tests/support/thinking_line.h"

namespace {

const std::string TABLES = TARVISH_TEST_DATA_DIR "/gaviota";

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void write_file(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
}

// A thinking line: a blank, then depth, score, time and nodes.
bool thinking_line(const std::string& l) { return !l.empty() && l[0] == ' ' && is_thinking_line(l); }

bool coordinate_move(const std::string& m) {
  return (m.size() == 4 || (m.size() == 5 && std::strchr("qrbn", m[4]))) && m[0] >= 'a' && m[0] <= 'h' &&
         m[1] >= '1' && m[1] <= '8' && m[2] >= 'a' && m[2] <= 'h' && m[3] >= '1' && m[3] <= '8';
}

// Lines the protocol knows: the feature line, moves, thinking lines, the
// front end's messages and results.
bool protocol_line(const std::string& l) {
  for (const char* p : {"feature ", "telluser", "tellics", "tellall", "1-0 {", "0-1 {", "1/2-1/2 {"})
    if (l.rfind(p, 0) == 0) return true;
  if (l.rfind("move ", 0) == 0) return coordinate_move(l.substr(5));
  return l == "resign" || thinking_line(l);
}

TEST(DamagedTable, ReportsStayOffStandardOutput) {
  const std::string dir = make_temp_dir(), tb = make_temp_dir();
  ASSERT_FALSE(dir.empty());
  ASSERT_FALSE(tb.empty());
  for (const char* name : {"krk.gtb.cp4", "kqkr.gtb.cp4"})
    ASSERT_EQ(symlink((TABLES + "/" + name).c_str(), (tb + "/" + name).c_str()), 0);
  const std::string kpk = read_file(TABLES + "/kpk.gtb.cp4");
  ASSERT_GT(kpk.size(), 3000u);
  write_file(tb + "/kpk.gtb.cp4", kpk.substr(0, 2000));
  // A sound block table over blocks of noise: only a probe finds it.
  std::string kqk = read_file(TABLES + "/kqk.gtb.cp4");
  ASSERT_GT(kqk.size(), 0x30u);
  const uint32_t data_start = uint8_t(kqk[0x20]) | uint8_t(kqk[0x21]) << 8;
  std::mt19937 rng(5);
  for (size_t i = data_start; i < kqk.size(); ++i) kqk[i] = char(rng());
  write_file(tb + "/kqk.gtb.cp4", kqk);

  const char* saved = std::getenv("EGTB4TARVISH");
  const std::string saved_value = saved ? saved : "";
  setenv("EGTB4TARVISH", tb.c_str(), 1);
  engine_proc p;
  const bool started = start_engine(&p, dir, {"-egtb", "4"});
  if (saved) setenv("EGTB4TARVISH", saved_value.c_str(), 1);
  else unsetenv("EGTB4TARVISH");
  ASSERT_TRUE(started);

  // White takes the rook into a queen ending: the search probes kqk.
  for (const char* l : {"xboard", "protover 2", "new", "force", "edit", "#", "Kg6", "Qb1", "c", "Kh8", "Rb2", ".",
                        "level 0 0:05 0", "post", "time 500", "otim 500", "go"})
    send_line(&p, l, 0);
  std::vector<std::string> out;
  std::string line;
  const int64_t end = now_ms() + 20000;
  while (now_ms() < end && read_line(&p, &line, int(end - now_ms()))) {
    out.push_back(line);
    if (line.rfind("move ", 0) == 0) break;
  }
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back().rfind("move ", 0), 0u) << "no move came";
  send_line(&p, "quit", 0);
  close_input_and_wait(&p, 5000);
  std::string err;
  char buf[4096];
  ssize_t r;
  while ((r = read(p.err_from_engine, buf, sizeof buf)) > 0) err.append(buf, size_t(r));
  kill_engine(&p);

  for (const std::string& l : out) EXPECT_TRUE(protocol_line(l)) << "[" << l << "]";
  const std::string log = read_file(dir + "/err.1");
  for (const char* name : {"kpk.gtb.cp4", "kqk.gtb.cp4"}) {
    const std::string report = "*** Read from " + tb + "/" + name + " failed\n";
    EXPECT_NE(err.find(report), std::string::npos) << err;
    EXPECT_NE(log.find(report), std::string::npos) << log;
  }
  remove_tree(dir);
  remove_tree(tb);
}

}  // namespace
