// A fixture for input tests inside the test process: standard input is a
// pipe the test writes to, the logs go to a fresh folder, and the input
// state and control flags start clean and are left clean.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "engine/control.h"
#include "engine/input.h"
#include "engine/logs.h"
#include "tests/engine/protocol_harness.h"

class PipedInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    saved_log_dir = get_log_dir();
    set_log_dir(dir.c_str());
    ASSERT_EQ(pipe(fds), 0);
    saved_in = dup(0);
    dup2(fds[0], 0);
    reset_engine_input();
    input_polling_enabled = 1;
  }
  void TearDown() override {
    input_polling_enabled = 0;
    reset_engine_input();
    dup2(saved_in, 0);
    close(saved_in);
    close(fds[0]);
    close(fds[1]);
    set_log_dir(saved_log_dir.c_str());
    remove_tree(dir);
  }
  void write_in(const std::string& bytes) {
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  std::string dir, saved_log_dir;
  int fds[2] = {-1, -1};
  int saved_in = -1;

 private:
  static void reset_engine_input() {
    reset_input_state();
    std::memset(&pending_cmd, 0, sizeof pending_cmd);
    ctl_edit = ctl_thinking = ctl_pondering = ctl_waiting = 0;
  }
};
