// The search.
#pragma once

#include "board/board.h"
#include "search/frame.h"
#include "search/killers.h"
