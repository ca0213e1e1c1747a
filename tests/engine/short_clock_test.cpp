// A clock at its reserve: the search stops inside its first iteration, or
// begins none, and the turn still plays a legal move at once, never an
// empty or stale one: the best of the one-ply comparison of every root move.
// The engine's own clock decides whether that comparison runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/game_history.h"
#include "engine/input.h"
#include "engine/turn.h"
#include "tests/engine/protocol_harness.h"
#include "tests/engine/turn_guard.h"
#include "tests/search/analysis_fixture.h"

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

// In this process, on a clock the test holds: no time passes until the
// fifth iteration, which then finds the whole move used and is the last.
constexpr int64_t HELD_START_CS = 100000;
int64_t held_clock_ms() { return (HELD_START_CS + (iteration_depth >= 5 ? csec_for_move : 0)) * 10; }

// The one-ply line runs on the engine's own short clock, whichever side
// it plays and whatever the other side's clock shows. A mate in one ends
// the game with the engine's move, so the turn returns at once.
TEST(ShortClock, TheEnginesOwnClockDecidesTheOnePlyLine) {
  const struct {
    const char* fen;
    const char* mate;
    uint32_t own_cs, other_cs;
    bool one_ply;
  } rows[] = {
      {"6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", "a1a8", 15, 360000, true},
      {"6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", "a1a8", 360000, 15, false},
      {"r5k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1", "a8a1", 15, 360000, true},
      {"r5k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1", "a8a1", 360000, 15, false},
  };
  anatest::analysis_mode mode;
  turn_guard guard;
  for (const auto& r : rows) {
    const std::string row = std::string(r.fen) + ", own clock " + std::to_string(r.own_cs) + " cs, the other " +
                            std::to_string(r.other_cs) + " cs";
    ASSERT_TRUE(anatest::load_fen(r.fen)) << row;
    set_up_own_think();
    const int own = int(the_position.stm & 1);
    engine_color = own;
    clock_cs[own] = r.own_cs;
    clock_cs[own ^ 1] = r.other_cs;
    csec_for_move = 1000;
    move_start_cs = HELD_START_CS;
    iteration_depth = 0;
    set_clock_ms_source(held_clock_ms);
    set_poll_clock_source(held_clock_ms);
    const size_t flow_at = read_file(mode.logs.path + "/flow.1").size();

    testing::internal::CaptureStdout();
    think_or_ponder();
    const std::string out = testing::internal::GetCapturedStdout();
    set_clock_ms_source(nullptr);
    set_poll_clock_source(nullptr);

    const std::string flow = read_file(mode.logs.path + "/flow.1").substr(flow_at);
    EXPECT_NE(out.find("move " + std::string(r.mate) + "\n"), std::string::npos) << row << "; output: " << out;
    EXPECT_EQ(flow.find("zapisano PV  1\n") != std::string::npos, r.one_ply) << row << "; flow.1: " << flow;
  }
}

}  // namespace
