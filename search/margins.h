// The extension margin of each iteration depth.
#pragma once

#include <cstdint>

// Sets the margin for an iteration of this depth (before each iteration).
void margins_for_depth(int32_t depth);
// The margin becomes 160 less percent of 160, truncated.
void scale_search_margins(double percent);
