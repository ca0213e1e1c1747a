// Move generation and move tests.
#pragma once

#include "board/board.h"
