// The idle wait ends at once when a whole line already waits in the input
// read so far, with no step of population before it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "board/table_memory.h"
#include "engine/control.h"
#include "engine/input.h"
#include "tests/engine/piped_input.h"

namespace {

// A block of four steps of which only the first is populated, and memory
// to spare whatever the machine has: the wait has steps to make.
class InputWait : public PipedInputTest {
 protected:
  void SetUp() override {
    PipedInputTest::SetUp();
    memory_figures_source = [](memory_figures* m) {
      *m = {uint64_t{8} << 30, uint64_t{6} << 30};
      return 0;
    };
    block = {static_cast<uint8_t*>(alloc_table_memory(BYTES)), BYTES, 0};
    ASSERT_NE(block.base, nullptr);
    table_memory* const tables[] = {&block};
    ASSERT_EQ(populate_heads(tables, 1, POPULATE_STEP), population::more);
    steps = 0;
    populate_step_hook = [] { ++steps; };
  }
  void TearDown() override {
    populate_step_hook = nullptr;
    memory_figures_source = read_system_memory_figures;
    stop_populating();
    free_table_memory(block.base, BYTES);
    PipedInputTest::TearDown();
  }
  static constexpr size_t BYTES = 4 * POPULATE_STEP;
  table_memory block = {};
  static inline int steps = 0;
};

// Two lines in one write, the first a command kept while the engine
// ponders: once the ponder is over and the command carried out, the second
// is already read, and the pipe is empty. The wait must see it there, not
// populate the tables for its whole length.
TEST_F(InputWait, ALineAlreadyReadEndsTheWaitBeforeAnyStep) {
  write_in("result 1-0 {White mates}\nxboard\n");
  ctl_pondering = 1;
  ASSERT_EQ(poll_input(), 1);
  ASSERT_EQ(pending_cmd.index, CMD_RESULT);
  ctl_pondering = 0;
  pending_cmd.pending = 0;
  const auto start = std::chrono::steady_clock::now();
  wait_for_input(3000);
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(steps, 0);
  EXPECT_LT(waited, 1500);
  EXPECT_TRUE(population_left());
  ASSERT_EQ(poll_input(), 1);
  EXPECT_STREQ(command_line, "xboard");
}

}  // namespace
