// Endgame tablebases: the Gaviota probing kit and its start-up, the look-up
// of a position in the tables, the probe the searches call (an exact score,
// or a short verification search with its own generators plus a bonus for
// the distance to mate), and the probe of the evaluation's pawn races,
// which takes kings and pawns as boards.
#pragma once

#include "egtb/egtb_startup.h"
#include "egtb/kit.h"
#include "egtb/probe_eval.h"
#include "egtb/probe_moves.h"
#include "egtb/probe_search.h"
#include "egtb/square_lists.h"
#include "egtb/verify_movegen.h"
#include "egtb/verify_search.h"
