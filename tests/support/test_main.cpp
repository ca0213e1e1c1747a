// Every test program builds the start-up tables and the split block once,
// as the engine does.
#include <gtest/gtest.h>

#include <cstdio>

#include "board/board.h"
#include "engine/idle_population.h"
#include "search/split.h"

namespace {

// Population's pace is put back as each test found it. A test on a made-up
// clock would otherwise leave its next look hours ahead of the real clock,
// and every later test on a machine up for less would see no step due: a
// row's outcome would hang on the order of the tests and on the machine's
// uptime.
class PopulationPaceKept : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { found = idle_pace; }
  void OnTestEnd(const ::testing::TestInfo&) override { idle_pace = found; }
  population_pace found = {};
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new PopulationPaceKept);
  init_tables();
  if (split_alloc() < 0) {
    std::fputs("no memory for the split block\n", stderr);
    return 1;
  }
  return RUN_ALL_TESTS();
}
