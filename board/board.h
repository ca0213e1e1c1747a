// Position and move making: the position record, bit helpers, keys,
// start-up tables, the move word and its make/unmake dispatch.
#pragma once

#include "board/bits.h"
#include "board/derive.h"
#include "board/keys.h"
#include "board/make.h"
#include "board/move.h"
#include "board/position.h"
#include "board/repetition.h"
#include "board/tables.h"
