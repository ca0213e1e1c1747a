/*
 * An empty init_move_tables; a program links either this or the one in make_dispatch.cpp.
 */
#include "board/move.h"

void init_move_tables() {}
