#include <cstdio>

#include "board/board.h"
#include "engine/engine.h"

int tarvish_main(int, char**) {
  init_tables();
  std::puts("tarvish: tables built");
  return 0;
}
