// The tables come into memory in the engine's idle time and while it
// ponders, a step at a time on its own thread: input is looked at between
// every two steps, so a line waits for one step at most, and no step is
// made while a line waits, a command is pending or the engine thinks on its
// own clock. Inside a ponder search the steps take a bounded share of its
// time.
#include "engine/idle_population.h"

#include <gtest/gtest.h>

#include <string>

#include "board/table_memory.h"
#include "engine/control.h"
#include "engine/input.h"
#include "engine/game_history.h"
#include "engine/logs.h"
#include "engine/setup.h"
#include "eval/pawn_hash.h"
#include "search/transposition.h"
#include "tests/engine/piped_input.h"

namespace {

class IdlePopulation : public PipedInputTest {
 protected:
  void SetUp() override {
    PipedInputTest::SetUp();
    ASSERT_EQ(ht_alloc(1u << 21), 0);  // 38 MB
    ASSERT_EQ(pht_alloc(1u << 17), 0);
    ASSERT_EQ(populate_tables_ahead(POPULATE_STEP), population::more);
    // Each test starts with population's pace as a run starts with it,
    // whatever the test before left there: with a step due even on a
    // clock that reads 0, and nothing told.
    set_clock_ms_source([] { return int64_t{0}; });
    set_population_clock_source([] { return int64_t{0}; });
    EXPECT_EQ(ponder_step_due(), 1) << "population's pace is as a test before left it";
    EXPECT_EQ(idle_pace.shortage_told, 0);
    EXPECT_EQ(idle_pace.refusal_told, 0);
    set_clock_ms_source(nullptr);
    set_population_clock_source(nullptr);
    steps = 0;
    on_step = nullptr;
    populate_step_hook = [] {
      ++steps;
      if (on_step) on_step();
    };
  }
  void TearDown() override {
    populate_step_hook = nullptr;
    memory_figures_source = read_system_memory_figures;
    set_clock_ms_source(nullptr);
    set_population_clock_source(nullptr);
    ctl_stopnow = 0;
    stop_populating();
    ASSERT_EQ(ht_alloc(1u << 16), 0);
    ASSERT_EQ(pht_alloc(4096), 0);
    PipedInputTest::TearDown();
  }
  static inline int steps = 0;
  static inline void (*on_step)() = nullptr;
  // A made-up millisecond clock from start_ms on, and memory figures of an
  // 8 GB machine with `available` left that count how often they are read.
  static inline int64_t now_ms = 0;
  static inline int looks = 0;
  static inline uint64_t available = 0;
  static void count_looks_from(int64_t start_ms, uint64_t available_bytes) {
    now_ms = start_ms;
    looks = 0;
    available = available_bytes;
    set_clock_ms_source([] { return now_ms; });
    memory_figures_source = [](memory_figures* m) {
      ++looks;
      *m = {uint64_t{8} << 30, available};
      return 0;
    };
  }
  static inline IdlePopulation* self = nullptr;
  static void line_comes(const char* line) { self->write_in(line); }

  // A ponder search's polls on a made-up clock: the search calls in every
  // POLL_US, and each step of population takes STEP_US.
  static constexpr int64_t POLL_US = 2000, STEP_US = 1500;
  static inline int64_t now_us = 0;
  // The clock only goes forward, past any step a test before left due.
  static void use_ponder_clock() {
    now_us += 10000000;
    set_population_clock_source([] { return now_us; });
    on_step = [] { now_us += STEP_US; };
  }
  // The polls of `us` of ponder search; the steps' share of that time.
  static double ponder_for(int64_t us) {
    const int before = steps;
    const int64_t until = now_us + us;
    while (now_us < until) {
      handle_input();
      now_us += POLL_US;
    }
    return double(steps - before) * STEP_US / double(us);
  }
};

// A line that comes while a step is under way is taken once that step is
// over: the wait ends after it, however much is left to populate.
TEST_F(IdlePopulation, ALineThatComesDuringAStepWaitsForThatStepAlone) {
  self = this;
  on_step = [] {
    if (steps == 3) line_comes("xboard\n");
  };
  wait_for_input(60000);
  EXPECT_EQ(steps, 3);
  EXPECT_TRUE(population_left());
  handle_input();
  EXPECT_EQ(ctl_xboard, 1);
}

// With anything else to do, the wait makes no step.
TEST_F(IdlePopulation, NoStepWhileThereIsWorkOrInput) {
  struct row {
    const char* what;
    int line_waits, pending, thinking, pondering;
  };
  const row rows[] = {
      {"a line waits", 1, 0, 0, 0},
      {"a command is pending", 0, 1, 0, 0},
      {"the engine thinks", 0, 0, 1, 0},
      {"the engine ponders", 0, 0, 0, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    if (r.line_waits) write_in("xboard\n");
    pending_cmd.pending = r.pending;
    ctl_thinking = r.thinking;
    ctl_pondering = r.pondering;
    wait_for_input(20);
    EXPECT_EQ(steps, 0);
    pending_cmd.pending = ctl_thinking = ctl_pondering = 0;
    if (r.line_waits) handle_input();
  }
}

// A ponder search that has ended (a mate found, the last depth reached)
// leaves the engine waiting for the opponent's move: that wait populates
// as any other.
TEST_F(IdlePopulation, TheWaitAfterAnEndedPonderSearchPopulates) {
  ctl_pondering = ctl_waiting = 1;
  wait_for_input(20);
  EXPECT_GT(steps, 0);
  ctl_pondering = ctl_waiting = 0;
}

// Left idle, the engine populates the tables whole, and the next clear
// makes the whole of them searched.
TEST_F(IdlePopulation, IdleTimeBringsInTheWholeTables) {
  for (int i = 0; i < 1000 && population_left(); ++i) wait_for_input(50);
  EXPECT_FALSE(population_left());
  EXPECT_GE(steps, 38 / 2);
  clear_ht();
  pht_clear();
  EXPECT_EQ(ht_entries, ht_capacity);
  EXPECT_EQ(pht_entries, pht_capacity);
}

// A figure too big to hold (a MemAvailable of 2^54 kB or more) is plenty:
// idle time fills the tables, and no line says that memory is short.
TEST_F(IdlePopulation, AFigureTooBigToHoldFillsTheTablesWithoutAShortageLine) {
  memory_figures_source = [](memory_figures* m) {
    return parse_memory_figures("MemTotal: 24680000 kB\nMemAvailable: 18014398509481984 kB\n", m);
  };
  const auto told_short = [this] {
    return read_file(dir + "/err.1").find("memory is short") != std::string::npos;
  };
  for (int i = 0; i < 1000 && population_left() && !told_short(); ++i) wait_for_input(50);
  EXPECT_FALSE(told_short());
  EXPECT_FALSE(population_left());
}

// Memory short of the reserve stops population where it is, with one line
// in err.1 that says how far the tables are; it is looked at again a
// second later, not at every wait, and population goes on once memory is
// back.
TEST_F(IdlePopulation, ShortMemoryIsToldOnceAndLookedAtAgainASecondLater) {
  count_looks_from(1000000, uint64_t{1} << 30);  // below the 1 GB reserve and a step
  EXPECT_EQ(populate_idle_step(), 0);
  const int looks_in_the_second = looks;
  EXPECT_EQ(populate_idle_step(), 0);
  now_ms += 999;
  EXPECT_EQ(populate_idle_step(), 0);
  EXPECT_EQ(steps, 0);
  EXPECT_EQ(looks, looks_in_the_second);
  now_ms += 1;
  EXPECT_EQ(populate_idle_step(), 0);
  EXPECT_GT(looks, looks_in_the_second);
  const std::string err = read_file(dir + "/err.1");
  const std::string tag = "populate_idle_step() 03 - ";
  const size_t at = err.find(tag);
  ASSERT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.find(tag, at + 1), std::string::npos) << err;
  size_t ready = 0, bytes = 0;
  population_progress(&ready, &bytes);
  const std::string how_far =
      "the tables stay at " + std::to_string(ready >> 20) + " of " + std::to_string(bytes >> 20) + " MB";
  EXPECT_NE(err.find(how_far, at), std::string::npos) << err;

  available = uint64_t{4} << 30;
  now_ms += 1000;
  EXPECT_EQ(populate_idle_step(), 1);
  EXPECT_EQ(steps, 1);
}

// A ponder search brings the tables into memory, in steps that take no
// more than their share of its time.
TEST_F(IdlePopulation, APonderSearchPopulatesWithinItsShare) {
  use_ponder_clock();
  ctl_pondering = 1;
  constexpr double SHARE = 1.0 / (PONDER_PAUSE_FACTOR + 1);
  constexpr int64_t SPAN = 200000;
  EXPECT_LE(ponder_for(SPAN), SHARE + double(STEP_US) / SPAN);
  EXPECT_GE(steps, int(SPAN * SHARE / STEP_US) - 1);
  // Slower steps (a busy core) space out further: the share holds.
  on_step = [] { now_us += 4 * STEP_US; };
  steps = 0;
  EXPECT_LE(ponder_for(SPAN) * 4, SHARE + 4.0 * STEP_US / SPAN);
  EXPECT_GE(steps, int(SPAN * SHARE / (4 * STEP_US)) - 1);
  // A step too short for the clock to see still hands the core back to
  // the search after it.
  on_step = [] {};
  now_us += 1000000;
  steps = 0;
  handle_input();
  EXPECT_EQ(steps, 1);
  EXPECT_TRUE(population_left());
}

// A line already read waits for no step, also when it came behind one
// that was answered at once (an unknown command): the next look takes it.
TEST_F(IdlePopulation, NoPonderStepWhileALineAlreadyReadWaits) {
  use_ponder_clock();
  ctl_pondering = 1;
  write_in("nonsense\nxboard\n");
  handle_input();
  EXPECT_EQ(steps, 0);
  handle_input();
  EXPECT_EQ(ctl_xboard, 1);
}

// Inside a search no step is made when the search is the engine's own,
// once it has been told to stop, while a command is kept, or once it is over.
TEST_F(IdlePopulation, NoStepInASearchOnTheEnginesOwnClockOrOnceItIsToStop) {
  struct row {
    const char* what;
    int thinking, pondering, waiting, stopnow, pending;
  };
  const row rows[] = {
      {"the engine thinks on its own clock", 1, 0, 0, 0, 0},
      {"a ponder hit made the search the engine's own", 1, 1, 0, 0, 0},
      {"the ponder search has been told to stop", 0, 1, 0, 1, 0},
      {"a command is kept", 0, 1, 0, 0, 1},
      {"the ponder search is over and the engine waits", 0, 1, 1, 0, 0},
  };
  use_ponder_clock();
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    ctl_thinking = r.thinking;
    ctl_pondering = r.pondering;
    ctl_waiting = r.waiting;
    ctl_stopnow = r.stopnow;
    pending_cmd.pending = r.pending;
    ponder_for(100000);
    EXPECT_EQ(steps, 0);
    ctl_thinking = ctl_pondering = ctl_waiting = ctl_stopnow = pending_cmd.pending = 0;
  }
}

// The opponent's move, come while a step of the ponder search is under
// way, is taken as soon as that step is over, within the same look at the
// input: here the predicted one, which makes the search the engine's own.
TEST_F(IdlePopulation, AMoveThatComesDuringAPonderStepIsTakenAfterThatStep) {
  ASSERT_EQ(new_game(), 1);
  ASSERT_EQ(playmove(str2move("e2e4"), 1, 0), 1);
  ASSERT_EQ(playmove(str2move("e7e5"), 1, 0), 1);  // the predicted reply
  ctl_pondering = 1;
  ctl_bare_moves = 1;
  use_ponder_clock();
  self = this;
  on_step = [] {
    now_us += STEP_US;
    if (steps == 1) line_comes("e7e5\n");
  };
  handle_input();
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(ctl_thinking, 1);
  EXPECT_EQ(ctl_pondering, 0);
  // The search on the engine's clock makes no further step.
  ponder_for(100000);
  EXPECT_EQ(steps, 1);
  ctl_thinking = ctl_bare_moves = 0;
  new_game();
}

// While memory is short, a ponder search looks at the memory figures once
// a second, not at every poll: each look reads the system's text.
TEST_F(IdlePopulation, APonderSearchShortOfMemoryLooksAgainOnlyASecondLater) {
  count_looks_from(5000000, uint64_t{1} << 30);  // below the 1 GB reserve and a step
  use_ponder_clock();
  ctl_pondering = 1;
  ponder_for(200000);
  // The step's look, and the line that tells the shortage once.
  const int looks_in_the_second = looks;
  EXPECT_GE(looks_in_the_second, 1);
  EXPECT_EQ(steps, 0);
  now_ms += 999;
  ponder_for(200000);
  EXPECT_EQ(looks, looks_in_the_second);
  now_ms += 1;
  ponder_for(200000);
  EXPECT_EQ(looks, looks_in_the_second + 1);
}

}  // namespace
