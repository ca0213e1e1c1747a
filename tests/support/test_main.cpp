// Every test program builds the start-up tables once, as the engine does.
#include <gtest/gtest.h>

#include "board/board.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  init_tables();
  return RUN_ALL_TESTS();
}
