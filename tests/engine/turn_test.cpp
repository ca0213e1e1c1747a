// The engine's turn through the real program: its moves, the result lines,
// leaving the turn, pondering, and a whole game against itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/engine/protocol_harness.h"

namespace {

const std::string FEATURE = "feature myname=\"Tarvish ver 2.14k3\" ics=1 setboard=1 analyze=0 sigint=0 done=1";

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}


bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool is_result_line(const std::string& s) {
  return starts_with(s, "1-0 {") || starts_with(s, "0-1 {") || starts_with(s, "1/2-1/2 {") || s == "resign";
}

// Reads lines until one starts with prefix; all lines read go to *seen.
bool read_until(engine_proc* p, const char* prefix, int timeout_ms, std::vector<std::string>* seen) {
  const int64_t end = now_ms() + timeout_ms;
  std::string line;
  while (now_ms() < end) {
    if (!read_line(p, &line, int(end - now_ms()))) return false;
    seen->push_back(line);
    if (starts_with(line, prefix)) return true;
  }
  return false;
}

void send_all(engine_proc* p, const std::vector<std::string>& lines) {
  for (const std::string& l : lines) send_line(p, l, 20);
}

// Sends "hint" and reads up to its reply: every line before it is done. In
// console mode the reply may end a line that the search's output began.
bool sync(engine_proc* p) {
  static const std::string reply = "telluser I can't tell you!";
  send_line(p, "hint", 0);
  std::string line;
  while (read_line(p, &line, 20000))
    if (line.size() >= reply.size() && line.compare(line.size() - reply.size(), reply.size(), reply) == 0)
      return true;
  return false;
}

class TurnSession : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(start_engine(&engine, dir)) << tarvish_binary_path();
  }
  void TearDown() override {
    kill_engine(&engine);
    remove_tree(dir);
  }
  std::string dir;
  engine_proc engine;
};

// White: Kg6, Ra1; Black: Kh8. Only Ra8 mates.
const std::vector<std::string> MATE_IN_ONE = {"edit", "#", "Kg6", "Ra1", "c", "Kh8", "."};

TEST_F(TurnSession, MateInOneGivesTheMoveThenTheResult) {
  send_all(&engine, {"xboard", "protover 2", "nopost", "new", "force"});
  send_all(&engine, MATE_IN_ONE);
  send_all(&engine, {"level 0 1 0", "time 6000", "otim 6000", "go"});
  std::vector<std::string> seen;
  ASSERT_TRUE(read_until(&engine, "1-0", 20000, &seen));
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[seen.size() - 2], "move a1a8");
  EXPECT_EQ(seen.back(), "1-0 {White mates}");
  std::string line;
  ASSERT_TRUE(read_line(&engine, &line, 2000));
  EXPECT_EQ(line, "");
  int moves = 0;
  for (const std::string& s : seen) moves += starts_with(s, "move ");
  EXPECT_EQ(moves, 1);
}

// The opponent mates the engine while it is idle: the turn finds no legal
// move, says so, and must leave every command readable.
TEST_F(TurnSession, AfterBeingMatedNewAndProtoverAreAnswered) {
  std::vector<std::string> setup = {"xboard", "nopost", "new"};
  setup.insert(setup.end(), MATE_IN_ONE.begin(), MATE_IN_ONE.end());
  EXPECT_EQ(run_session(&engine, {{setup, {}},
                                  {{"a1a8"}, {"1-0 {White mates}", ""}},
                                  {{"new", "protover 2"}, {FEATURE}},
                                  {{"force", "e2e4", "e7e5"}, {}}}),
            "");
}

// A second "go" while thinking is dropped and "force" still ends the turn
// at once, with no move sent; the next command is answered long before the
// think of about 10 s would have ended.
TEST_F(TurnSession, GoGoForceGivesNoMoveAndInputStaysOpen) {
  EXPECT_EQ(run_session(&engine, {{{"xboard", "nopost", "new", "level 0 5 0", "time 30000", "otim 30000",
                                    "go", "go", "force"},
                                   {}}}),
            "");
  const int64_t t0 = now_ms();
  EXPECT_EQ(run_session(&engine, {{{"protover 2"}, {FEATURE}}}, 5000), "");
  EXPECT_LT(now_ms() - t0, 5000);
  // Force mode holds: moves for both sides are taken silently.
  EXPECT_EQ(run_session(&engine, {{{"e2e4", "e7e5"}, {}}}), "");
}

// Console mode, one second per move and a large clock: the engine ponders
// after its reply. "force" must take the predicted move back, so White's
// next move is legal; "go" then makes it move again.
TEST_F(TurnSession, ForceWhilePonderingRestoresTheGamePosition) {
  send_all(&engine, {"new", "st 1", "level 0 5 0", "time 100000", "otim 100000", "e2e4"});
  std::vector<std::string> seen;
  ASSERT_TRUE(read_until(&engine, "move ", 20000, &seen));
  // The ponder search answers input once it runs.
  ASSERT_TRUE(sync(&engine));
  const std::string log = read_file(dir + "/stdout.1");
  EXPECT_NE(log.find("pondering starts ("), std::string::npos);
  send_all(&engine, {"force", "d2d4", "go"});
  seen.clear();
  ASSERT_TRUE(read_until(&engine, "move ", 20000, &seen));
  for (const std::string& s : seen) EXPECT_FALSE(starts_with(s, "Illegal move")) << s;
}

// A move that differs from the prediction while the engine ponders: it
// takes the prediction back, plays the move and answers.
TEST_F(TurnSession, PonderMissIsAnswered) {
  send_all(&engine, {"new", "st 1", "level 0 5 0", "time 100000", "otim 100000", "e2e4"});
  std::vector<std::string> seen;
  ASSERT_TRUE(read_until(&engine, "move ", 20000, &seen));
  ASSERT_TRUE(sync(&engine));
  // Two candidate replies: one of them is not the prediction.
  send_all(&engine, {"time 100000", "otim 100000", "g1f3"});
  seen.clear();
  ASSERT_TRUE(read_until(&engine, "move ", 20000, &seen));
  for (const std::string& s : seen) EXPECT_FALSE(starts_with(s, "Illegal move")) << s;
  send_all(&engine, {"time 100000", "otim 100000", "b1c3"});
  seen.clear();
  ASSERT_TRUE(read_until(&engine, "move ", 20000, &seen));
  for (const std::string& s : seen) EXPECT_FALSE(starts_with(s, "Illegal move")) << s;
}

// Two engines joined move for move at 5 s + 0.3 s a game each; the harness
// keeps the clocks and sends them as a front end does.
TEST(TurnSelfPlay, ShortGameEndsWithAResultAndNoIllegalMove) {
  const std::string dw = make_temp_dir(), db = make_temp_dir();
  ASSERT_FALSE(dw.empty());
  ASSERT_FALSE(db.empty());
  engine_proc side[2];
  ASSERT_TRUE(start_engine(&side[0], dw));
  ASSERT_TRUE(start_engine(&side[1], db));
  int64_t clock[2] = {500, 500};  // centiseconds
  for (engine_proc& e : side) send_all(&e, {"xboard", "protover 2", "new", "nopost", "level 0 0:05 0.3"});
  send_all(&side[0], {"time 500", "otim 500", "go"});

  int mover = 0, plies = 0;
  int64_t t0 = now_ms();  // when the mover's clock started
  std::string result, failure;
  const int64_t deadline = now_ms() + 150000;
  while (result.empty() && failure.empty()) {
    std::string line, move;
    while (move.empty() && result.empty() && failure.empty()) {
      if (now_ms() > deadline) {
        failure = "the game did not end in time";
        break;
      }
      if (!read_line(&side[mover], &line, 30000)) {
        failure = "no move or result from side " + std::to_string(mover);
        break;
      }
      if (starts_with(line, "move ")) move = line.substr(5);
      else if (is_result_line(line)) result = line;
      else if (starts_with(line, "Illegal move")) failure = line;
    }
    if (!failure.empty() || !result.empty()) break;
    clock[mover] -= (now_ms() - t0) / 10;
    if (clock[mover] < 0) {
      failure = "side " + std::to_string(mover) + " lost on time";
      break;
    }
    clock[mover] += 30;
    ++plies;
    const int other = 1 - mover;
    send_line(&side[other], "time " + std::to_string(clock[other]), 0);
    send_line(&side[other], "otim " + std::to_string(clock[mover]), 0);
    send_line(&side[other], move, 0);
    t0 = now_ms();
    // The mover announces a result right after its move, before it reads
    // input again: every line up to the reply to "hint" has come.
    send_line(&side[mover], "hint", 0);
    std::string after;
    for (;;) {
      if (!read_line(&side[mover], &after, 30000)) {
        failure = "no reply to hint from side " + std::to_string(mover);
        break;
      }
      if (after == HINT_REPLY) break;
      if (is_result_line(after)) result = after;
      else if (starts_with(after, "Illegal move")) failure = after;
    }
    mover = other;
  }
  // The other side must not have refused the last move either.
  std::string line;
  for (engine_proc& e : side)
    while (read_line(&e, &line, 200))
      if (starts_with(line, "Illegal move")) failure = line;
  EXPECT_EQ(failure, "") << "after " << plies << " plies";
  EXPECT_FALSE(result.empty());
  EXPECT_GT(plies, 0);
  for (engine_proc& e : side) kill_engine(&e);
  remove_tree(dw);
  remove_tree(db);
}

}  // namespace
