// Static evaluation.
#pragma once

#include "board/board.h"
