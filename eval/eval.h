// Static evaluation.
#pragma once

#include "board/board.h"
#include "eval/phase.h"
#include "eval/evaluate.h"
#include "eval/pawn_hash.h"
