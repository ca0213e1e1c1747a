// Move generation and move tests: attack maps and check state, move lists
// and their sorts, exchange evaluation, legality tests, and the generators.
#pragma once

#include "board/board.h"
#include "movegen/attacks.h"
#include "movegen/generators.h"
#include "movegen/legality.h"
#include "movegen/move_lists.h"
#include "movegen/see.h"
#include "movegen/quiescence_lists.h"
#include "movegen/quiet.h"
#include "movegen/threats.h"
