// Tablebase start-up: the environment variable, the 4-men rule and the
// cache size.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "egtb/egtb.h"
#include "egtb_test_support.h"
#include "engine/logs.h"

namespace {

// Fixture for tests that share process-wide state: egtb_init leaves its result in egtb_enabled and
// egtb_max_pieces, so both start at zero here and no test sees what an earlier one switched on.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    egtb_enabled = 0;
    egtb_max_pieces = 0;
  }
  // The tests set the variable for the whole process; removing it keeps a folder list from
  // reaching the next test.
  void TearDown() override { unsetenv("EGTB4TARVISH"); }
};

TEST_F(Startup, MissingEnvironmentVariable) {
  temp_dir logs;
  // The log folder has to be moved before egtb_init runs, or err.1 would not be found under the
  // temporary folder.
  ASSERT_EQ(set_log_dir(logs.path.c_str()), 0);
  unsetenv("EGTB4TARVISH");
  testing::internal::CaptureStderr();
  EXPECT_EQ(egtb_init(nullptr, 1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n====>Environment variable EGTB4TARVISH not found!\n");
  std::ifstream in(logs.file("err.1"));
  std::string log(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(log.find("===> "), std::string::npos) << log;
  EXPECT_NE(log.find(" -- ====>Environment variable EGTB4TARVISH not found!\n"), std::string::npos) << log;
  EXPECT_EQ(egtb_enabled, 0);
  EXPECT_EQ(egtb_max_pieces, 0);
  set_log_dir(".");
}

TEST_F(Startup, ThreeMenTablesAloneLeaveTablebasesOff) {
  temp_dir dir;
  // A complete three-men set still gives 0, not 3.
  auto three = test_tables_of(3);
  ASSERT_EQ(three.size(), 5u);
  for (const auto& name : three) dir.link_table(name);
  EXPECT_EQ(egtb_init(dir.path.c_str(), 1), 0);
  EXPECT_EQ(egtb_enabled, 0);
  EXPECT_EQ(egtb_max_pieces, 0);
}

TEST_F(Startup, SharedFolderThroughTheEnvironment) {
  // The first entry does not exist, so reaching 4 men shows that the search goes on past the
  // semicolon.
  std::string list = std::string("/no/such/dir;") + TEST_TABLES;
  setenv("EGTB4TARVISH", list.c_str(), 1);
  EXPECT_EQ(egtb_init(nullptr, 1), 4);
  EXPECT_EQ(egtb_enabled, 1);
  EXPECT_EQ(egtb_max_pieces, 4);
  EXPECT_NE(egtb_cache, nullptr);
}

TEST_F(Startup, CacheSizes) {
  // 2048 MB does not fit a 32-bit shift; in 64 bits it is an ordinary size.
  EXPECT_EQ(egtb_init(TEST_TABLES, 2048), 4);
  EXPECT_EQ(egtb_enabled, 1);
  // Sizes the machine cannot give are refused, not granted on paper.
  EXPECT_EQ(egtb_init(TEST_TABLES, INT_MAX), 0);
  // The call before this one left the flag at 1, so 0 here proves that a refused size switches
  // tablebases off.
  EXPECT_EQ(egtb_enabled, 0);
  EXPECT_EQ(egtb_max_pieces, 0);
  EXPECT_EQ(egtb_init(TEST_TABLES, 0), 0);
  EXPECT_EQ(egtb_init(TEST_TABLES, -5), 0);
  EXPECT_EQ(egtb_enabled, 0);
  // A refusal is not final: a usable size turns them on again.
  EXPECT_EQ(egtb_init(TEST_TABLES, 1), 4);
  EXPECT_EQ(egtb_enabled, 1);
}

}  // namespace
