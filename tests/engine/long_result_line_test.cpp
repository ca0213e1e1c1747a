// A "result" line longer than the input line, read from a pipe in the test
// process: it is cut to its first INPUT_LINE_MAX characters and carried
// out, whether its end has arrived or not, and its end never becomes a
// line of its own. Other overlong lines are still refused whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/control.h"
#include "engine/input.h"
#include "engine/logs.h"
#include "tests/engine/piped_input.h"

namespace {

// The test process's standard input is a pipe and its standard output a
// file while a case runs.
class LongResultLine : public PipedInputTest {
 protected:
  void SetUp() override {
    PipedInputTest::SetUp();
    if (HasFatalFailure()) return;
    std::fflush(stdout);
    out_fd = open((dir + "/captured").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    saved_out = dup(1);
    dup2(out_fd, 1);
  }
  void TearDown() override {
    std::fflush(stdout);
    dup2(saved_out, 1);
    close(saved_out);
    close(out_fd);
    PipedInputTest::TearDown();
  }
  // The next command made pending, or -1 when none was; its flag is
  // cleared again, as executing it would.
  int next_command() {
    const int got = poll_input();
    pending_cmd.pending = 0;
    return got ? pending_cmd.index : -1;
  }
  std::string replies() {
    std::fflush(stdout);
    return read_file(dir + "/captured");
  }
  int saved_out = -1, out_fd = -1;
};

TEST_F(LongResultLine, IsCutAndCarriedOutWholeOrInPieces) {
  const std::string black_won = "result 0-1 {" + std::string(150, 'y') + "}";
  const std::string draw = "result 1/2-1/2 {" + std::string(150, 'z') + "}\r";
  // Only its start has come: taken at once, the rest dropped when it comes.
  write_in(black_won.substr(0, 120));
  ASSERT_EQ(next_command(), CMD_RESULT);
  EXPECT_EQ(pending_cmd.args[0], -1);
  EXPECT_EQ(std::string(command_line), black_won.substr(0, size_t(INPUT_LINE_MAX)));
  write_in(black_won.substr(120) + "\n" + draw + "\nhint\n");
  // A whole line, with the CR of a front end on Windows.
  ASSERT_EQ(next_command(), CMD_RESULT);
  EXPECT_EQ(pending_cmd.args[0], 0);
  EXPECT_EQ(std::string(command_line), draw.substr(0, size_t(INPUT_LINE_MAX)));
  EXPECT_EQ(next_command(), CMD_HINT);
  EXPECT_EQ(next_command(), -1);
  // Nothing to answer: the front end's comment was only long.
  EXPECT_EQ(replies(), "");
}

TEST_F(LongResultLine, OtherLongLinesAndEditModeStillRefuseIt) {
  const std::string tail(150, 'r');
  write_in("level 0 5 0 " + tail + "\n");
  EXPECT_EQ(next_command(), -1);
  ctl_edit = 1;
  write_in("result 1-0 " + tail + "\n");
  EXPECT_EQ(next_command(), -1);
  ctl_edit = 0;
  const std::string refused = "telluser <<*>> Error (line too long): ";
  EXPECT_EQ(replies(), refused + ("level 0 5 0 " + tail).substr(0, size_t(INPUT_LINE_MAX)) + "... <<*>>\n" +
                           refused + ("result 1-0 " + tail).substr(0, size_t(INPUT_LINE_MAX)) +
                           "... <<*>>\n");
}

}  // namespace
