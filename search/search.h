// The search.
#pragma once

#include "board/board.h"
#include "search/frame.h"
#include "search/killers.h"
#include "search/transposition.h"
#include "search/extensions.h"
#include "search/clock_poll.h"
#include "search/margins.h"
#include "search/pickers.h"
#include "search/quiescence.h"
#include "search/search_mid.h"
#include "search/split.h"
#include "search/thinking.h"
#include "search/search_top.h"
#include "search/iteration.h"
