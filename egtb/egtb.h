// Endgame tablebases.
#pragma once

#include "egtb/kit.h"
#include "egtb/probe_moves.h"
#include "egtb/square_lists.h"
#include "egtb/egtb_startup.h"
