// A front end sends its lines in bursts: "time", "otim" and the move come
// together. Each line must be taken as soon as the one before is done, not
// one per idle pause, or at 5 s a game the engine loses on time before it
// starts to think.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/engine/protocol_harness.h"

namespace {

const std::string FEATURE = "feature myname=\"Tarvish ver 2.14k3\" ics=1 analyze=0 sigint=0 done=1";
const std::string HINT_REPLY = "telluser I can't tell you!";
constexpr int BURST = 60;
// One pause of 50 ms per line would take 3 s; the lines' own work (each is
// logged) stays well below that even on a busy machine.
constexpr int64_t LIMIT_MS = 2900;

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Sends BURST harmless lines and "hint" in one write: the milliseconds until
// the hint's reply, or -1 when it did not come.
int64_t burst_then_hint(engine_proc* e) {
  std::string bytes;
  for (int i = 0; i < BURST; ++i) bytes += "otim 100\n";
  bytes += "hint\n";
  const int64_t t0 = now_ms();
  send_raw(e, bytes);
  std::string line;
  while (read_line(e, &line, 10000))
    if (line == HINT_REPLY) return now_ms() - t0;
  return -1;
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
  std::string dir;
  engine_proc engine;
};

TEST_F(InputBurst, IdleEngineTakesABurstAtOnce) {
  const int64_t ms = burst_then_hint(&engine);
  ASSERT_GE(ms, 0) << "no reply to hint";
  EXPECT_LT(ms, LIMIT_MS);
}

// While it searches, on its own move or on the opponent's time, the engine
// takes the burst just as fast: a front end replaying a game or taking
// moves back sends hundreds of lines during a think. A line a look, five
// looks a second, took minutes; the think here lasts over 6 s.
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
    usleep(100 * 1000);
    const int64_t ms = burst_then_hint(&engine);
    ASSERT_GE(ms, 0) << "no reply to hint";
    EXPECT_LT(ms, LIMIT_MS);
    send_line(&engine, "force", 0);
  }
}

// After its move the engine waits for the opponent's.
TEST_F(InputBurst, WaitingEngineTakesABurstAtOnce) {
  for (const char* l : {"new", "nopost", "easy", "level 0 1 0", "time 6000", "otim 6000", "go"}) send_line(&engine, l, 0);
  ASSERT_TRUE(read_until(&engine, "move "));
  const int64_t ms = burst_then_hint(&engine);
  ASSERT_GE(ms, 0) << "no reply to hint";
  EXPECT_LT(ms, LIMIT_MS);
}

}  // namespace
