// Sessions with the real program, as a front end talks to it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/engine/protocol_harness.h"

namespace {

const std::string FEATURE = "feature myname=\"Tarvish ver 2.14k3\" ics=1";

std::string unknown(const std::string& line) { return "telluser <<*>> Error (unknown command): " + line + " <<*>>"; }

class ProtocolSession : public ::testing::Test {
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
  void expect_session(const std::vector<session_step>& steps) {
    const std::string why = run_session(&engine, steps);
    EXPECT_EQ(why, "");
  }
  std::string dir;
  engine_proc engine;
};

TEST_F(ProtocolSession, ProtoverGivesExactlyTheFeatureLine) {
  expect_session({
      {{"xboard"}, {}},
      {{"protover 2"}, {FEATURE}},
      // A front end on Windows ends its lines with CR LF.
      {{"protover 2\r"}, {FEATURE}},
  });
}

TEST_F(ProtocolSession, ErrorRepliesAndSilentCommands) {
  expect_session({
      {{"foo"}, {unknown("foo")}},
      // No bare moves before new, force, white or black.
      {{"e2e4"}, {unknown("e2e4")}},
      {{"variant suicide"}, {"telluser <<*>> Error (Command is not supported! :): variant <<*>>"}},
      {{"result foo"}, {"telluser <<*>> Error (bad parameters in command): result foo <<*>>"}},
      {{"result *", "random", "otim 100", "ics x", "rejected", "accepted ics", "name x", "bk", "sd 5", "hard",
        "easy", "post", "nopost", "computer", "rating 1 2", "draw"},
       {}},
      {{"?"}, {"telluser Don't press me to do poor move!!"}},
      {{"newgame"}, {}},
      // A promotion text has 5 characters and is a move; 6 are not.
      {{"e2e4q"}, {"Illegal move:e2e4q"}},
      {{"e2e4qq"}, {unknown("e2e4qq")}},
      {{""}, {"Illegal move:"}},
      {{"alive"}, {"alive 0"}},
  });
}

TEST_F(ProtocolSession, LongLineIsDroppedWholeWithOneReply) {
  const std::string longline(150, 'e');
  expect_session({
      {{longline, "protover 2"},
       {"telluser <<*>> Error (line too long): " + std::string(96, 'e') + "... <<*>>", FEATURE}},
      // 96 characters still fit.
      {{std::string(96, 'z')}, {unknown(std::string(96, 'z'))}},
  });
}

TEST_F(ProtocolSession, IllegalMovesAreNamed) {
  expect_session({
      {{"new", "force"}, {}},
      {{"e2e5"}, {"Illegal move:e2e5"}},
      {{"e7e5"}, {"Illegal move:e7e5"}},
      {{"move e2e4"}, {"Illegal move:move e2e4"}},
      {{"e2e4"}, {}},
  });
}

TEST_F(ProtocolSession, ForceModeGameWithTakeBacksIsSilent) {
  expect_session({
      {{"new", "force", "e2e4", "e7e5", "g1f3", "b8c6", "undo", "undo"}, {}},
      // Back after 1. e4 e5: White to move, e2 empty.
      {{"e2e4"}, {"Illegal move:e2e4"}},
      {{"g1f3", "b8c6", "f1b5", "a7a6", "undo"}, {}},
      // Black to move again.
      {{"a7a6"}, {}},
  });
}

TEST_F(ProtocolSession, UndoOutsideForceModeDoesNothing) {
  expect_session({
      {{"new", "force", "e2e4", "new", "undo"}, {}},
      {{"force", "e2e4"}, {}},
  });
}

TEST_F(ProtocolSession, EditModeSetsUpThePositionLaterMovesDependOn) {
  expect_session({
      {{"new", "force", "edit", "#", "Ke1", "Ph5", "Rh5", "Zz9x", "Ze4", "c", "Ke8", "."},
       {unknown("Zz9x"), unknown("Ze4")}},
      // The rook replaced the pawn on h5; a pawn could not go to h8.
      {{"h5h8", "e8e7"}, {}},
      {{"e2e4"}, {"Illegal move:e2e4"}},
      {{"h8h1"}, {}},
  });
}

TEST_F(ProtocolSession, IllegalEditedPositionBecomesANewGame) {
  expect_session({
      {{"new", "force", "edit", "#", "Ke1", "."},
       {"telluser <<*>> Error (Loaded position is incorrect. ): Using new game. <<*>>"}},
      {{"force", "e2e4", "e7e5"}, {}},
  });
}

TEST_F(ProtocolSession, ScriptsStartOnce) {
  expect_session({
      {{"autotune"}, {"Auto Tune Mode Set"}},
      {{"autotune", "lapuce2"}, {}},
  });
}

TEST_F(ProtocolSession, EndOfInputEndsTheProcessWithinASecond) {
  expect_session({{{"new", "force", "e2e4"}, {}}});
  int elapsed = 0;
  ASSERT_TRUE(close_input_and_wait(&engine, 3000, &elapsed));
  EXPECT_EQ(engine.status, 0);
  EXPECT_LT(elapsed, 1000);
}

TEST_F(ProtocolSession, QuitEndsWithStatusZero) {
  expect_session({{{"new"}, {}}});
  send_line(&engine, "quit");
  ASSERT_TRUE(close_input_and_wait(&engine, 3000));
  EXPECT_EQ(engine.status, 0);
}

// The order of two texts in a log.
::testing::AssertionResult in_order(const std::string& log, const std::vector<std::string>& texts) {
  size_t at = 0;
  for (const std::string& t : texts) {
    size_t f = log.find(t, at);
    if (f == std::string::npos) return ::testing::AssertionFailure() << "missing after offset " << at << ": " << t;
    at = f + t.size();
  }
  return ::testing::AssertionSuccess();
}

TEST_F(ProtocolSession, LevelAndTimeWriteTheAllocationLines) {
  expect_session({
      {{"xboard", "new", "level 0 5 2", "time 30000"}, {}},
      {{"level 40 5 0", "level 0 5:00 3", "level 0 60 0", "time 360000"}, {}},
      // A clock of 1 s leaves half a second; a negative clock is no clock.
      {{"time 100", "time -500", "time 99999999999"}, {}},
  });
  const std::string out = read_file(dir + "/stdout.1");
  EXPECT_TRUE(in_order(out, {
                                "Timing type 2: 5 minut na gre plus 2 sekund za kazdy wykonany ruch\n",
                                "Liczba sekund na kolejny ruch: 11 0 0 0 ",
                                "Timing type 1: 5 minut na kazde 40 ruchow do wykonania\n",
                                "Timing type 2: 5 minut na gre plus 3 sekund za kazdy wykonany ruch\n",
                                "Timing type 3: 60 minut na cala gre\n",
                                "Liczba sekund na kolejny ruch: 88 0 0 0 ",
                                "Liczba sekund na kolejny ruch: 0 0 0 0 ",
                                "Liczba sekund na kolejny ruch: 0 0 0 0 ",
                            }))
      << out;
  // The largest clock is clamped, not wrapped into a small or negative one.
  const size_t last = out.rfind("Liczba sekund na kolejny ruch: ");
  ASSERT_NE(last, std::string::npos);
  EXPECT_GT(std::atol(out.c_str() + last + 31), 1000);
  EXPECT_NE(read_file(dir + "/flow.1").find("M=24, c=0.43, p=8.84, q=80.51, w=98.95\n"), std::string::npos);
}

TEST_F(ProtocolSession, StOutsideXboardModeReportsTheSetting) {
  expect_session({
      {{"st 5"}, {"Current set - 600s/move", "New set - 5s/move"}},
      {{"st 0", "st -3", "xboard", "st 7"}, {}},
  });
}

}  // namespace
