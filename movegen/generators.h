// The staged generators of a node: check evasions, and captures with
// promotions. Both need the ply's attack maps and check state; the caller
// zeroes the counters of the lists they fill.
#pragma once

#include "board/position.h"

// Moves that answer the check, into CP1. In single check they are keyed by
// their exchange value and sorted by word; in double check only king moves,
// in ascending target order. Under-promotions are listed only when asked
// for (wherever all legal moves are needed); they come last.
void gen_evasions(int underpromotions, position* pos);

// Captures, en passant and promotions of a side not in check, judged and
// filed into CP1 (sound) or CP2 (losing by the exchange test, rook and
// bishop promotions), both then sorted by word. Defended cheaper victims
// pass when the exchange costs the mover at most the threshold.
void gen_captures(int underpromotions, int threshold, position* pos);
