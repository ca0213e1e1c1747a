// A clock at its reserve: the search stops inside its first iteration, or
// begins none, and the turn still plays a legal move at once, never an
// empty or stale one: the best of the one-ply comparison of every root move.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/protocol_harness.h"

namespace {

const std::vector<std::string> START_MOVES = {"a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4", "d2d3",
                                              "d2d4", "e2e3", "e2e4", "f2f3", "f2f4", "g2g3", "g2g4",
                                              "h2h3", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"};

// Sends "hint" and reads up to its reply: every line before it is done.
bool sync(engine_proc* e) {
  send_line(e, "hint", 0);
  std::string line;
  while (read_line(e, &line, 20000))
    if (line == HINT_REPLY) return true;
  return false;
}

// The engine's first move from the start with the clock at `time_cs`, "go"
// sent `wait_ms` after "time"; then the opponent's reply must be taken. The
// flow log of that turn goes to *flow.
void first_move(int time_cs, int wait_ms, std::string* move, std::string* flow) {
  const std::string dir = make_temp_dir();
  ASSERT_FALSE(dir.empty());
  engine_proc e;
  ASSERT_TRUE(start_engine(&e, dir)) << tarvish_binary_path();
  const std::string time = "time " + std::to_string(time_cs);
  for (const std::string& l :
       std::vector<std::string>{"xboard", "protover 2", "new", "nopost", "easy", "level 0 0:05 0", time, "otim 500"})
    send_line(&e, l, 0);
  ASSERT_TRUE(sync(&e));
  std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms));
  send_line(&e, "go", 0);
  std::string line;
  while (move->empty() && read_line(&e, &line, 20000))
    if (line.rfind("move ", 0) == 0) *move = line.substr(5);
  EXPECT_NE(std::find(START_MOVES.begin(), START_MOVES.end(), *move), START_MOVES.end()) << "[" << *move << "]";
  // The engine is then ready for the opponent's move.
  send_line(&e, "e7e5", 0);
  send_line(&e, "hint", 0);
  bool answered = false;
  while (!answered && read_line(&e, &line, 5000)) {
    EXPECT_EQ(line.rfind("Illegal move", 0), std::string::npos) << line;
    answered = line == HINT_REPLY;
  }
  EXPECT_TRUE(answered);
  kill_engine(&e);
  // The turn after e7e5 follows in the log.
  *flow = read_file(dir + "/flow.1");
  *flow = flow->substr(0, flow->find("zakonczony thinking"));
  remove_tree(dir);
}

TEST(ShortClock, FirstIterationStoppedStillPlaysALegalMove) {
  // 30 cs is within the 50 cs reserve: the move gets a twentieth, 1 cs. The
  // clock counts in centiseconds from when "time" was taken: two of them
  // later the limit is passed at the first iteration's first clock reading,
  // before a root move is searched, however fast or slow the machine. In
  // the same centisecond the first iterations could end in time and the
  // turn stop between them instead.
  std::string move, flow;
  first_move(30, 20, &move, &flow);
  // The move came from the one-ply line, which compared every root move
  // before the first iteration began.
  EXPECT_NE(flow.find("ctl_time_elapsed"), std::string::npos) << flow;
  const size_t one_ply = flow.find("zapisano PV  1\nmove " + move + "\n");
  EXPECT_NE(one_ply, std::string::npos) << flow;
  EXPECT_GT(flow.find("brak PV z biezacej iteracji  4"), one_ply) << flow;
  EXPECT_EQ(flow.find("zapisano PV  4"), std::string::npos) << flow;
}

// Under 0.2 s a twentieth of the clock is less than a centisecond: no
// iteration begins, and the move is the best of the one-ply line.
TEST(ShortClock, NoTimeForAnIterationPlaysTheOnePlyLine) {
  std::string move, flow;
  first_move(15, 0, &move, &flow);
  EXPECT_NE(flow.find("zapisano PV  1\nmove " + move + "\n"), std::string::npos) << flow;
  EXPECT_EQ(flow.find("iteracji"), std::string::npos) << flow;
  EXPECT_EQ(flow.find("zapisano PV  4"), std::string::npos) << flow;
}

}  // namespace
