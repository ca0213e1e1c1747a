// Every test program builds the start-up tables and the split block once,
// as the engine does.
#include <gtest/gtest.h>

#include <cstdio>

#include "board/board.h"
#include "search/split.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  init_tables();
  if (split_alloc() < 0) {
    std::fputs("no memory for the split block\n", stderr);
    return 1;
  }
  return RUN_ALL_TESTS();
}
