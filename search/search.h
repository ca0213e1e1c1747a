// The search.
#pragma once

#include "board/board.h"
