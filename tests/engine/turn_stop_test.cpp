// A stop that arrives as the engine's think ends: the input is read once
// more before the move goes out, so a front end that has already left the
// game never sees a move for it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/engine/protocol_harness.h"

namespace {

class TurnStop : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    kill_engine(&engine);
    remove_tree(dir);
  }
  std::string dir;
  engine_proc engine;
};

// A book move ends the think without a search, so nothing reads the input
// between "go" and the move: a "force" written together with "go" waits
// there when the think ends. Written in one piece, both lines are in the
// engine's input before it takes "go"; no timing decides the outcome.
TEST_F(TurnStop, ForceWaitingWhenTheThinkEndsKeepsTheMoveBack) {
  const std::string pgn = dir + "/one.pgn";
  std::ofstream(pgn) << "[Event \"x\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 Nc6 1-0\n";
  const run_result import =
      run_tarvish({"-ht", "1", "-fi", dir, "-fd", dir, "-fe", dir, "-a", pgn}, dir, "", 60000);
  ASSERT_EQ(import.status, 0) << import.out << import.err;
  ASSERT_TRUE(start_engine(&engine, dir)) << tarvish_binary_path();

  // Alone, "go" is answered with the book's move.
  ASSERT_EQ(run_session(&engine, {{{"xboard", "nopost", "new"}, {}}}), "");
  send_raw(&engine, "go\n");
  std::string line;
  ASSERT_TRUE(read_line(&engine, &line, 20000));
  ASSERT_EQ(line, "move e2e4");
  // With "force" behind it, no move goes out and the game position stays:
  // White's e2e4 is still legal, and force mode takes both moves silently.
  ASSERT_EQ(run_session(&engine, {{{"new"}, {}}}), "");
  send_raw(&engine, "go\nforce\n");
  EXPECT_EQ(run_session(&engine, {{{"e2e4", "e7e5"}, {}}}), "");
}

}  // namespace
