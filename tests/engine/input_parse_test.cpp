// Command parsing, command scripts and edit lines, in the test process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/commands.h"
#include "engine/control.h"
#include "engine/edit_board.h"
#include "engine/input.h"
#include "engine/logs.h"
#include "tests/engine/protocol_harness.h"
#include "tests/support/fixtures.h"

namespace {

// Puts single lines through the engine's command and edit-line parsers without starting an engine
// process, and checks what they leave in global state. A command line goes through parse(), which
// loads command_line and calls parse_command; a result of 1 means pending_cmd holds a command, 0
// that nothing is pending. Scripts fill the same pending_cmd through feed_script_command, and edit
// lines change edit_board. Since these globals outlive a test, the fixture resets the flags and
// pending_cmd and points the logs at a temporary directory.
class InputParse : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_temp_dir();
    old_log_dir = get_log_dir();
    set_log_dir(dir.c_str());
    ctl_xboard = ctl_edit = ctl_ics = 0;
    ctl_bare_moves = 0;
    std::memset(&pending_cmd, 0, sizeof pending_cmd);
  }
  void TearDown() override {
    ctl_xboard = ctl_edit = ctl_ics = 0;
    // A test may leave the cursor inside a script, which would go on feeding steps to later tests.
    script_cursor = nullptr;
    // The log directory is put back before its temporary replacement is deleted.
    set_log_dir(old_log_dir.c_str());
    remove_tree(dir);
  }
  // parse_command on a line: its result; the pending command stays for checks.
  int parse(const char* line) {
    std::memset(command_line, 0, sizeof command_line);
    std::snprintf(command_line, sizeof command_line, "%s", line);
    // Arguments left by an earlier line must not pass for this one's. The index is not cleared
    // here, so check it only after a result of 1.
    std::memset(pending_cmd.args, 0, sizeof pending_cmd.args);
    return parse_command();
  }
  std::string dir, old_log_dir;
};

TEST_F(InputParse, FirstMatchingWordInTableOrder) {
  struct row {
    const char* line;
    int index;
  };
  // "drawclaim" also begins with "draw", so the longer word must win, while "newgame" shows that a
  // word matches even when more letters follow it.
  const row rows[] = {{"drawclaim", CMD_DRAWCLAIM}, {"draw", CMD_DRAW}, {"newgame", CMD_NEW}, {"xboard", CMD_XBOARD},
                      {"undo", CMD_UNDO},           {"?", CMD_QUESTION}, {"go", CMD_GO},      {"quit", CMD_QUIT}};
  for (const row& r : rows) {
    EXPECT_EQ(parse(r.line), 1) << r.line;
    EXPECT_EQ(pending_cmd.index, r.index) << r.line;
  }
}

TEST_F(InputParse, NumbersOfLevelStAndTime) {
  ASSERT_EQ(parse("level 0 5 3"), 1);
  EXPECT_EQ(pending_cmd.args[0], 0);
  EXPECT_EQ(pending_cmd.args[1], 5);
  EXPECT_EQ(pending_cmd.args[2], 3);
  EXPECT_EQ(pending_cmd.args[3], 0);
  ASSERT_EQ(parse("level 0 5:00 3"), 1);
  EXPECT_EQ(pending_cmd.args[1], 5);
  EXPECT_EQ(pending_cmd.args[2], 3);
  EXPECT_EQ(pending_cmd.args[3], 0);
  // The seconds after the colon go to args[3], behind the increment, so 2:30 with increment 5
  // gives 2, 5, 30.
  ASSERT_EQ(parse("level 0 2:30 5"), 1);
  EXPECT_EQ(pending_cmd.args[1], 2);
  EXPECT_EQ(pending_cmd.args[2], 5);
  EXPECT_EQ(pending_cmd.args[3], 30);
  // Two numbers are too few and five too many.
  EXPECT_EQ(parse("level 40 5"), 0);
  EXPECT_EQ(parse("level 1 2 3 4 5"), 0);
  // Out-of-range numbers are clamped before they are narrowed.
  ASSERT_EQ(parse("level 0 99999999999999999999 0"), 1);
  // The number is too big even for 64 bits, so the text conversion has to saturate as well.
  EXPECT_EQ(pending_cmd.args[1], INT32_MAX);

  EXPECT_EQ(parse("st 0"), 0);
  EXPECT_EQ(parse("st -4"), 0);
  ASSERT_EQ(parse("st 7"), 1);
  EXPECT_EQ(pending_cmd.args[0], 7);
  // Unlike "st", which refuses zero and negative numbers, "time" accepts a negative one and raises
  // it to 0.
  ASSERT_EQ(parse("time -300"), 1);
  EXPECT_EQ(pending_cmd.args[0], 0);
  ASSERT_EQ(parse("time 99999999999"), 1);
  // Merely cutting this number to 32 bits would give 1215752191, a believable but wrong time.
  EXPECT_EQ(pending_cmd.args[0], INT32_MAX);
  EXPECT_EQ(parse("time"), 0);
}

TEST_F(InputParse, ResultAndLoadAndAccepted) {
  struct row {
    const char* line;
    int pending, arg;
  };
  const row rows[] = {{"result 1-0", 1, 1},      {"result 0-1", 1, -1}, {"result 1/2-1/2", 1, 0},
                      {"result -", 1, -1},        {"result *", 0, 0},    {"load 0", 0, 0},
                      {"load 66", 0, 0},          {"load -1", 0, 0},     {"load 26", 1, 26},
                      {"load 65", 1, 65},         {"load", 0, 0}};
  for (const row& r : rows) {
    EXPECT_EQ(parse(r.line), r.pending) << r.line;
    if (r.pending) {
      EXPECT_EQ(pending_cmd.args[0], r.arg) << r.line;
    }
  }
  ctl_xboard = 1;
  EXPECT_EQ(parse("load 5"), 0);
  EXPECT_EQ(parse("accepted ics"), 0);
  EXPECT_EQ(ctl_ics, 0);
  // The result is 0 although the line takes effect: the parser sets ctl_ics itself and leaves no
  // command pending.
  EXPECT_EQ(parse("accepted myname"), 0);
  EXPECT_EQ(ctl_ics, 1);
}

// A refused load says so: a console user would otherwise not know the
// position was never taken.
TEST_F(InputParse, RefusedLoadIsAnswered) {
  const char* lines[] = {"load 0", "load 66", "load x", "load", "load FEN:8/8/8 w - -",
                         "load FEN:rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 junk\x01"};
  for (const char* line : lines) {
    testing::internal::CaptureStdout();
    const int pending = parse(line);
    const std::string out = testing::internal::GetCapturedStdout();
    if (pending) continue;  // a FEN with trailing bytes may still be taken
    EXPECT_NE(out.find("Error (bad parameters in command)"), std::string::npos) << line << " -> " << out;
  }
  // Captured only to keep the refusal out of the test's own output; the reason is looked for in
  // the log.
  testing::internal::CaptureStdout();
  EXPECT_EQ(parse("load FEN:8/8/8 w - -"), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_NE(read_file(dir + "/err.1").find("FEN refused: "), std::string::npos);
}

TEST_F(InputParse, ScriptsFeedTheirStepsAfterTheirDelays) {
  int steps = 0;
  while (autotune_script[steps].delay_ms != 0) ++steps;
  // A delay of 0 marks the end of a script, so no real step may have one.
  EXPECT_EQ(steps, 19);
  EXPECT_EQ(autotune_script[18].index, CMD_QUIT);
  steps = 0;
  while (lapuce2_script[steps].delay_ms != 0) ++steps;
  EXPECT_EQ(steps, 73);
  EXPECT_EQ(lapuce2_script[1].index, CMD_ST);
  EXPECT_EQ(lapuce2_script[1].args[0], 1000000);
  // The delays checked here fit two steps a slot, with slot n at index 2*(n-31)+3: 35 gives 11 and
  // 65 gives 71, just before the quit at 72.
  EXPECT_EQ(lapuce2_script[3].delay_ms, 900000);    // slot 31
  EXPECT_EQ(lapuce2_script[4].args[0], 32);
  EXPECT_EQ(lapuce2_script[11].delay_ms, 1500000);  // slot 35
  EXPECT_EQ(lapuce2_script[71].delay_ms, 1500000);  // slot 65
  EXPECT_EQ(lapuce2_script[72].index, CMD_QUIT);

  script_cursor = autotune_script;
  // Backdating the last input makes the first step due without a real wait.
  last_input_ms = clock_ms() - 9000;
  ASSERT_EQ(feed_script_command(), 1);
  EXPECT_EQ(pending_cmd.index, CMD_FORCE);
  pending_cmd.pending = 0;
  // The next step waits 8 s from this one.
  EXPECT_EQ(feed_script_command(), 0);
  // Feeding the first step must have renewed last_input_ms, or the 9 s set above would already
  // cover this delay.
  last_input_ms -= 8000;
  ASSERT_EQ(feed_script_command(), 1);
  EXPECT_EQ(pending_cmd.index, CMD_LOAD);
  EXPECT_EQ(pending_cmd.args[0], 13);
}

TEST_F(InputParse, EditLinesPlaceAndClearPieces) {
  ctl_edit = 1;
  edit_board.colour = WHT;
  EXPECT_EQ(parse_edit_line("#"), 0);
  EXPECT_EQ(parse_edit_line("Pe4"), 0);
  // Repeating a placement must leave the pawn there; toggling the square's bit would remove it.
  EXPECT_EQ(parse_edit_line("Pe4"), 0);
  EXPECT_EQ(edit_board.brdP[WHT], bb({"e4"}));
  // A knight on the pawn's square replaces it.
  EXPECT_EQ(parse_edit_line("Ne4"), 0);
  EXPECT_EQ(edit_board.brdP[WHT], 0u);
  EXPECT_EQ(edit_board.brdS[WHT], bb({"e4"}));
  EXPECT_EQ(parse_edit_line("c"), 0);
  EXPECT_EQ(edit_board.colour, uint32_t(BLK));
  EXPECT_EQ(parse_edit_line("Qd8"), 0);
  EXPECT_EQ(edit_board.brdH[BLK], bb({"d8"}));
  // The colour has been black since "c"; this line, shaped like a move, brings it back to white.
  EXPECT_EQ(parse_edit_line("a2a3"), 0);
  EXPECT_EQ(edit_board.colour, uint32_t(WHT));
  EXPECT_EQ(parse_edit_line("xe4"), 0);
  EXPECT_EQ(edit_board.brdS[WHT], 0u);
  EXPECT_EQ(parse_edit_line("Pz9"), 0);  // no such square: ignored
  // Only the closing dot returns 1: it leaves edit mode and makes the end of editing the pending
  // command.
  EXPECT_EQ(parse_edit_line("."), 1);
  EXPECT_EQ(pending_cmd.index, CMD_EDIT_END);
  EXPECT_EQ(ctl_edit, 0);
}

}  // namespace
