// The search-time tablebase probe as the searches call it. Until the
// tablebase interface provides the real probe, this stand-in answers as the
// probe does with tablebases off.
#pragma once

#include "board/position.h"

// flag: 0 from search_mid, 1 from search_top. Returns 1 when *out holds a
// score the caller may use, else 0.
int egtb_probe_search(int* out, int flag, int alpha, int beta, position* pos);
