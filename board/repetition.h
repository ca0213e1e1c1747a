// Repetition table: every position on the current line (game since the last
// set-up, then the search path) is counted in rep3table, keyed by hk2 and the
// side to move. A counts word holds the path count in its low half and the
// count since the search counts were last cleared in its high half.
#pragma once

#include <cstdint>

#include "board/position.h"

constexpr uint32_t REP3_PATH_ONE = 0x1;
constexpr uint32_t REP3_SEARCH_ONE = 0x10000;
constexpr uint32_t REP3_PATH_MASK = 0xffff;

// Bucket of a placement with the given side to move.
constexpr uint32_t rep3_bucket(uint32_t hk2, uint32_t side) { return (side << 10) | (hk2 & 0x3ff); }

// Counts the position standing at crntply (side to move stm); records the slot
// in that ply's repetition records and sets F_rep_draw exactly when this
// position is the third occurrence on the line or the second since the last
// clearing (a mark the position moved from had is dropped). A full bucket of
// other keys leaves the position uncounted and unmarked.
void rep3_insert(position* pos);
// Uncounts the position with the current hk2 and side to move 1 - stm (the
// position an unmake is leaving, after stm was flipped back).
void rep3_remove(position* pos);
// Where prepare_rep3table leaves its copy of the table for split-point
// helpers: the split block's record 0, which sets this when it is allocated.
extern rep3_table* rep3_split_image;

// Before every iteration: the search counts start again from 0, and the
// table so cleared is copied to rep3_split_image.
void prepare_rep3table(position* pos);
// Search counts to 0, path counts kept.
void rep3_clear_search_counts(position* pos);
