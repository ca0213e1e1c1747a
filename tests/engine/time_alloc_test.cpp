// Time allocation worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "board/position.h"
#include "engine/control.h"
#include "engine/game_history.h"
#include "engine/logs.h"
#include "engine/time_alloc.h"
#include "engine/time_state.h"
#include "tests/engine/protocol_harness.h"

namespace {

class TimeAlloc : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_temp_dir();
    old_log_dir = get_log_dir();
    set_log_dir(dir.c_str());
    tc_moves = tc_increment = tc_base_seconds = 0;
    period_refit = 1;
    period_last_alloc = 0;
    sd_c = sd_p = sd_q = sd_w = 0;
    sd_M = 24;
    sd_fit_seconds = 3600;
    ctl_force = 0;
    ctl_pondering = 0;
    book_at_start = 0;
    engine_color = 0;
  }
  void TearDown() override {
    set_log_dir(old_log_dir.c_str());
    remove_tree(dir);
  }
  std::string dir, old_log_dir;
};

TEST_F(TimeAlloc, PeriodRules) {
  tc_moves = 40;
  // r = 12, L = 28, b = 2142: the 30 % rule.
  EXPECT_EQ(allot_period(60000, 12, 6), 3213u);
  EXPECT_EQ(period_refit, 1);
  // Early in the period: the 10 % rule.
  EXPECT_EQ(allot_period(60000, 1, 0), 1538u + 538u);
  // The last move of a period gets half the clock.
  EXPECT_EQ(allot_period(50000, 39, 30), 25000u);
  EXPECT_EQ(allot_period(50000, 79, 70), 25000u);
  // Past 60 %: the linear model, never below 350.
  const uint32_t a = allot_period(20000, 30, 30);
  EXPECT_EQ(period_refit, 0);
  EXPECT_GE(a, 350u);
  EXPECT_EQ(period_last_alloc, int32_t(a));
}

// 40 moves a period, through "time" as the front end sends it: before the
// opponent's move or after it. Each move of a period is counted by the
// engine's own moves, so the first of a new period gets its share and the
// last gets half the clock, whichever colour the engine plays.
TEST_F(TimeAlloc, PeriodMovesCountedForEitherColour) {
  struct row {
    int32_t colour;
    int32_t plies;  // game_plies when "time" comes
    uint32_t stm;   // side to move then
    uint32_t clock;
    uint32_t expected;
  };
  // The first move of a game at 40 in 1 min: 6000 / 40 and 35 % more.
  // Out of book 30 moves, with 72 s left: move 40 gets half the clock, move
  // 41 (a new period) 7200 / 40 and 35 % more (0.35 x 180 truncates to 62).
  const row rows[] = {
      {WHT, 0, WHT, 6000, 202},  {BLK, 0, WHT, 6000, 202},  {BLK, 1, BLK, 6000, 202},
      {WHT, 77, BLK, 7200, 3600}, {WHT, 78, WHT, 7200, 3600}, {BLK, 78, WHT, 7200, 3600}, {BLK, 79, BLK, 7200, 3600},
      {WHT, 79, BLK, 7200, 242},  {WHT, 80, WHT, 7200, 242},  {BLK, 80, WHT, 7200, 242},  {BLK, 81, BLK, 7200, 242},
  };
  const uint32_t saved_stm = the_position.stm;
  const int32_t saved_plies = game_plies, saved_out = moves_out_of_book;
  set_time_control(40, 60, 0);
  for (const row& r : rows) {
    engine_color = r.colour;
    the_position.stm = r.stm;
    game_plies = r.plies;
    moves_out_of_book = r.plies < 2 ? 1 : 30;
    period_refit = 1;
    set_engine_clock(r.clock);
    EXPECT_EQ(csec_for_move, r.expected) << (r.colour == WHT ? "White" : "Black") << ", " << r.plies << " plies";
  }
  the_position.stm = saved_stm;
  game_plies = saved_plies;
  moves_out_of_book = saved_out;
}

TEST_F(TimeAlloc, IncrementRules) {
  tc_increment = 2;
  EXPECT_EQ(allot_increment(30000, 0, 0), 1103u);
  // A small clock is scaled down first; never below 200.
  EXPECT_EQ(allot_increment(1000, 0, 0), 200u);
  EXPECT_EQ(allot_increment(10000, 35, 15), uint32_t((2000 + 8000) / 20));
  // Late in the game the loop leaves at least half the increment.
  const uint32_t late = allot_increment(30000, 80, 60);
  EXPECT_GE(late, 200u);
  EXPECT_LT(late, 30000u);
}

TEST_F(TimeAlloc, SuddenDeathModel) {
  double c, p, q, w;
  EXPECT_EQ(fit_time_model(3600), 24);
  time_model_params(24, 3600, &c, &p, &q, &w);
  EXPECT_NEAR(c, 0.43, 0.005);
  EXPECT_NEAR(p, 8.84, 0.005);
  EXPECT_NEAR(q, 80.51, 0.005);
  EXPECT_NEAR(w, 98.95, 0.005);
  EXPECT_EQ(time_for_next_move(1, 360000, 24, 3600, c, p, q, w), 8892u);
  EXPECT_EQ(time_for_next_move(1, 18001, 24, 3600, c, p, q, w), 8892u);
  // From n = 60 on, with a short game or a small clock: a thirtieth.
  EXPECT_EQ(time_for_next_move(60, 300000, 24, 3600, c, p, q, w), 10000u);
  EXPECT_EQ(time_for_next_move(5, 60000, 24, 900, c, p, q, w), 2000u);
  EXPECT_EQ(time_for_next_move(5, 18000, 24, 3600, c, p, q, w), 600u);
  // Before any fit: the minimum.
  EXPECT_EQ(allot_sudden_death(100000, 3), 200u);
  // In force mode the model is fitted to the clock.
  ctl_force = 1;
  EXPECT_EQ(allot_sudden_death(360000, 0), 8892u);
  EXPECT_EQ(sd_M, 24);
  EXPECT_EQ(sd_fit_seconds, 3600);
}

TEST_F(TimeAlloc, TimingTypes) {
  EXPECT_EQ(timing_type(), TIMING_SUDDEN_DEATH);
  set_time_control(40, 300, 5);
  EXPECT_EQ(timing_type(), TIMING_MOVES);
  EXPECT_EQ(tc_increment, 0);
  set_time_control(0, 150, 5);
  EXPECT_EQ(timing_type(), TIMING_INCREMENT);
  EXPECT_EQ(tc_base_seconds, 150);
}

TEST_F(TimeAlloc, AllotmentNeverExceedsTheClockLessAReserve) {
  EXPECT_EQ(cap_to_clock(200, 100), 50u);
  // The reserve would take a clock of 40 cs whole: a twentieth is left.
  EXPECT_EQ(cap_to_clock(200, 40), 2u);
  EXPECT_EQ(cap_to_clock(200, 19), 0u);
  EXPECT_EQ(cap_to_clock(5000, 2000), 1800u);
  EXPECT_EQ(cap_to_clock(8892, 360000), 8892u);
  // Through "time": type 2 would give 200 cs with 3 s left.
  game_plies = 0;
  moves_out_of_book = 0;
  set_time_control(0, 60, 1);
  set_engine_clock(300);
  EXPECT_EQ(csec_for_move, 200u);
  set_engine_clock(150);
  EXPECT_EQ(csec_for_move, 100u);
  set_engine_clock(-20);
  EXPECT_EQ(clock_cs[0], 0u);
  EXPECT_EQ(csec_for_move, 0u);
  EXPECT_EQ(ctl_clocks_known, 1);
}

TEST_F(TimeAlloc, ClockAboveMinutes) {
  clock_cs[0] = 12000;
  EXPECT_EQ(clock_above_minutes(2), 0);
  clock_cs[0] = 12001;
  EXPECT_EQ(clock_above_minutes(2), 1);
}

TEST_F(TimeAlloc, PonderMissRaisesByBand) {
  struct row {
    uint32_t before, after;
    int32_t reduce;
  };
  const row rows[] = {{700, 700, 0}, {701, 1051, 16}, {3000, 4500, 16}, {3001, 4201, 25}, {4001, 5201, 35}};
  ctl_clocks_known = 0;
  for (const row& r : rows) {
    csec_for_move = r.before;
    time_extension_reduce = 0;
    ponder_miss_adjust();
    EXPECT_EQ(csec_for_move, r.after) << r.before;
    EXPECT_EQ(time_extension_reduce, r.reduce) << r.before;
  }
  // The raise stays within the clock.
  ctl_clocks_known = 1;
  clock_cs[0] = 5000;
  csec_for_move = 4001;
  ponder_miss_adjust();
  EXPECT_EQ(csec_for_move, 4500u);
}

// A clock that stands still unless the test moves it.
int64_t held_ms = 0;
int64_t held_clock() { return held_ms; }

TEST_F(TimeAlloc, PonderHitCountsPartOfThePonderingAsUsed) {
  set_clock_ms_source(held_clock);
  held_ms = 1000000;
  ctl_clocks_known = 0;
  const struct {
    int64_t pondered_cs;  // e: the opponent's think so far
    uint32_t after;       // the allotment afterwards
    int64_t shift;        // how far the start moved
  } rows[] = {
      {0, 1250, 0},        // a fresh start: 0.25 a is added
      {500, 1050, 200},    // 0.4 e counts back, 0.25 a - 0.4 e is added
      {625, 1000, 250},    // 0.4 e = 0.25 a: nothing added
      {1000, 1000, 400},   // e = a: 60% of the pondering counts as used
      {1200, 1000, 150},   // beyond a: 0.35 a - (e - a) is given back
      {1350, 1000, 0},     // 0.35 a - (e - a) = 0
      {1351, 1000, 0},     // 1.35 a and beyond: nothing moves
      {5000, 1000, 0},
  };
  for (const auto& r : rows) {
    csec_for_move = 1000;
    const int64_t start = held_ms / 10 - r.pondered_cs;
    move_start_cs = start;
    ponder_hit_adjust(0);
    EXPECT_EQ(csec_for_move, r.after) << r.pondered_cs;
    EXPECT_EQ(move_start_cs, start + r.shift) << r.pondered_cs;
  }
  // After a big extension while pondering the start stays, and within
  // 1.15 a the next extensions are cut.
  csec_for_move = 1000;
  move_start_cs = held_ms / 10 - 500;
  time_extension_reduce = 0;
  ponder_hit_adjust(1);
  EXPECT_EQ(time_extension_reduce, 18);
  EXPECT_EQ(move_start_cs, held_ms / 10 - 500);
  EXPECT_EQ(csec_for_move, 1000u);
  set_clock_ms_source(nullptr);
}

}  // namespace
