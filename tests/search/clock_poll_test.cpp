#include <gtest/gtest.h>

#include "engine/control.h"
#include "engine/time_alloc.h"
#include "engine/time_state.h"
#include "search/clock_poll.h"
#include "search/frame.h"

namespace {

int64_t fake_ms = 0;
int clock_reads = 0;
int64_t fake_clock() {
  ++clock_reads;
  return fake_ms;
}

// speed_index 1000: the clock is read every 100 quiescence nodes.
class ClockPoll : public ::testing::Test {
 protected:
  void SetUp() override {
    set_poll_clock_source(fake_clock);
    saved = {speed_index, csec_for_move, move_start_cs, st_seconds, saved_pv_depth,
             ctl_thinking, ctl_xboard, ctl_clocks_known};
    speed_index = 1000;
    ctl_thinking = 0;
    ctl_time_elapsed = 0;
    search_stats.qsce_nodes = 0;
    fake_ms = 100000;
    clock_reads = 0;
    saved_clock[0] = clock_cs[0];
    saved_clock[1] = clock_cs[1];
    clock_cs[0] = clock_cs[1] = 600000;  // a large clock: the cap does not bite
  }
  void TearDown() override {
    clock_cs[0] = saved_clock[0];
    clock_cs[1] = saved_clock[1];
    set_poll_clock_source(nullptr);
    speed_index = saved.speed;
    csec_for_move = saved.csec;
    move_start_cs = saved.start;
    st_seconds = saved.st;
    saved_pv_depth = saved.depth;
    ctl_thinking = saved.thinking;
    ctl_xboard = saved.xboard;
    ctl_clocks_known = saved.known;
    ctl_time_elapsed = 0;
  }
  struct {
    int32_t speed;
    uint32_t csec;
    int64_t start, st;
    int32_t depth;
    int thinking, xboard, known;
  } saved{};
  uint32_t saved_clock[2] = {0, 0};
};

}  // namespace

TEST_F(ClockPoll, ArmingAlwaysReportsAndIntervalGatesTheClock) {
  EXPECT_EQ(poll_clock(1), 1);
  EXPECT_EQ(clock_reads, 1);
  search_stats.qsce_nodes = 99;
  fake_ms += 1000;
  EXPECT_EQ(poll_clock(0), 0);  // too few nodes: the clock is not read
  EXPECT_EQ(clock_reads, 1);
  search_stats.qsce_nodes = 100;
  fake_ms = 100000 + INPUT_POLL_MS - 1;
  EXPECT_EQ(poll_clock(0), 0);  // read, but too soon after the report
  EXPECT_EQ(clock_reads, 2);
  search_stats.qsce_nodes = 150;
  EXPECT_EQ(poll_clock(0), 0);  // the interval counts from the last reading
  EXPECT_EQ(clock_reads, 2);
  search_stats.qsce_nodes = 200;
  fake_ms = 100000 + INPUT_POLL_MS;
  EXPECT_EQ(poll_clock(0), 1);
  EXPECT_EQ(clock_reads, 3);
  search_stats.qsce_nodes = 300;
  fake_ms += INPUT_POLL_MS - 1;
  EXPECT_EQ(poll_clock(0), 0);
  EXPECT_EQ(poll_clock(1), 1);  // arming reports even that soon
}

TEST_F(ClockPoll, NodeCounterWrapIsStillAnInterval) {
  search_stats.qsce_nodes = 0xffffffc0u;
  poll_clock(1);
  search_stats.qsce_nodes = 0x30;  // 0x70 = 112 nodes later, across the wrap
  fake_ms += 500;
  EXPECT_EQ(poll_clock(0), 1);
}

TEST_F(ClockPoll, HardLimitInXboardModeIs95PercentOfTheMove) {
  ctl_thinking = 1;
  ctl_xboard = 1;
  ctl_clocks_known = 1;
  saved_pv_depth = 5;
  csec_for_move = 1000;
  move_start_cs = 10000;  // 100 s
  fake_ms = 100000 + 9500;
  EXPECT_EQ(poll_clock(1), 1);
  EXPECT_EQ(ctl_time_elapsed, 0);
  fake_ms = 100000 + 9510;  // 951 centiseconds
  EXPECT_EQ(poll_clock(1), 0);
  EXPECT_EQ(ctl_time_elapsed, 1);
}

// A raise made during the search (here 30000 cs) cannot plan past the
// clock: 10000 cs left keeps a reserve of 1000, so the limit is 95% of 9000.
TEST_F(ClockPoll, HardLimitObeysTheClockCapAfterARaise) {
  ctl_thinking = 1;
  ctl_xboard = 1;
  ctl_clocks_known = 1;
  saved_pv_depth = 5;
  engine_color = 0;
  clock_cs[0] = 10000;
  csec_for_move = 30000;
  move_start_cs = 10000;
  fake_ms = 100000 + 85500;
  EXPECT_EQ(poll_clock(1), 1);
  EXPECT_EQ(ctl_time_elapsed, 0);
  fake_ms = 100000 + 85510;
  EXPECT_EQ(poll_clock(1), 0);
  EXPECT_EQ(ctl_time_elapsed, 1);
}

// Under a minute the 2 s floor of the allotment would lose on time: with
// 10 s left and no increment the move gets a twentieth, 50 cs (limit 47).
TEST_F(ClockPoll, ShortClockLimitsTheMoveToATwentieth) {
  ctl_thinking = 1;
  ctl_xboard = 1;
  ctl_clocks_known = 1;
  saved_pv_depth = 5;
  engine_color = 0;
  clock_cs[0] = 1000;
  csec_for_move = 200;
  const int32_t inc = tc_increment;
  tc_increment = 0;
  move_start_cs = 10000;
  fake_ms = 100000 + 470;
  EXPECT_EQ(poll_clock(1), 1);
  EXPECT_EQ(ctl_time_elapsed, 0);
  fake_ms = 100000 + 480;
  EXPECT_EQ(poll_clock(1), 0);
  EXPECT_EQ(ctl_time_elapsed, 1);
  // On such a clock the limit holds from the one-ply line on, which comes
  // before the first iteration.
  for (int32_t depth : {4, 1}) {
    ctl_time_elapsed = 0;
    saved_pv_depth = depth;
    EXPECT_EQ(poll_clock(1), 0) << depth;
    EXPECT_EQ(ctl_time_elapsed, 1) << depth;
  }
  // With no line in hand only the clock's reserve stops the search.
  ctl_time_elapsed = 0;
  saved_pv_depth = 0;
  EXPECT_EQ(poll_clock(1), 1);
  EXPECT_EQ(ctl_time_elapsed, 0);
  tc_increment = inc;
}

// A short clock stops the search before its reserve is touched, even where
// the allotment's limit does not yet apply: before the first iteration has
// ended too, as the turn then plays the first root move. In a 5 s game the
// first iteration alone outlasted a small clock and lost on time.
TEST_F(ClockPoll, ShortClockStopsBeforeItsReserve) {
  ctl_thinking = 1;
  ctl_xboard = 1;
  ctl_clocks_known = 1;
  engine_color = 0;
  clock_cs[0] = 300;  // reserve 50: at most 250 cs
  csec_for_move = 200;
  move_start_cs = 10000;
  fake_ms = 100000 + 2500;
  saved_pv_depth = 0;
  EXPECT_EQ(poll_clock(1), 1);  // 250 cs: not yet
  EXPECT_EQ(ctl_time_elapsed, 0);
  for (int32_t depth : {0, 4}) {
    fake_ms = 100000 + 2510;
    saved_pv_depth = depth;
    ctl_time_elapsed = 0;
    EXPECT_EQ(poll_clock(1), 0) << depth;
    EXPECT_EQ(ctl_time_elapsed, 1) << depth;
  }
}

// However fast the machine is said to be, the clock is read at least every
// 1000 quiescence nodes.
TEST_F(ClockPoll, ClockIsReadAtLeastEveryThousandNodes) {
  speed_index = 100000000;
  ctl_thinking = 1;
  ctl_xboard = 1;
  ctl_clocks_known = 1;
  saved_pv_depth = 5;
  csec_for_move = 1000;
  move_start_cs = 10000;
  poll_clock(1);
  EXPECT_EQ(clock_reads, 1);
  search_stats.qsce_nodes += 999;
  fake_ms += 20000;  // long past the limit
  poll_clock(0);
  EXPECT_EQ(clock_reads, 1);
  EXPECT_EQ(ctl_time_elapsed, 0);
  search_stats.qsce_nodes += 1;
  poll_clock(0);
  EXPECT_EQ(clock_reads, 2);
  EXPECT_EQ(ctl_time_elapsed, 1);
}

TEST_F(ClockPoll, HardLimitOnlyWhenItApplies) {
  csec_for_move = 1000;
  move_start_cs = 10000;
  fake_ms = 100000 + 20000;  // twice the allotment used
  struct Case {
    int thinking, xboard, known;
    int32_t depth;
    int elapsed;
  } cases[] = {
      {1, 1, 1, 5, 1},
      {0, 1, 1, 5, 0},  // pondering
      {1, 1, 0, 5, 0},  // xboard without clock times
      {1, 1, 1, 4, 0},  // no iteration beyond 4 saved yet
  };
  for (const Case& c : cases) {
    ctl_thinking = c.thinking;
    ctl_xboard = c.xboard;
    ctl_clocks_known = c.known;
    saved_pv_depth = c.depth;
    ctl_time_elapsed = 0;
    poll_clock(1);
    EXPECT_EQ(ctl_time_elapsed, c.elapsed) << c.thinking << c.xboard << c.known << c.depth;
  }
}

TEST_F(ClockPoll, OutsideXboardTheFixedSecondsPerMoveApply) {
  ctl_thinking = 1;
  ctl_xboard = 0;
  ctl_clocks_known = 0;
  saved_pv_depth = 6;
  st_seconds = 10;
  move_start_cs = 10000;
  fake_ms = 100000 + 10000;  // exactly 10 s
  EXPECT_EQ(poll_clock(1), 1);
  EXPECT_EQ(ctl_time_elapsed, 0);
  fake_ms += 10;
  EXPECT_EQ(poll_clock(1), 0);
  EXPECT_EQ(ctl_time_elapsed, 1);
}
