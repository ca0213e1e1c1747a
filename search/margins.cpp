// The extension margin per iteration depth.
#include "search/margins.h"

#include "search/extensions.h"

namespace {
// Percent taken off the margin, by iteration depth 0..30.
constexpr double margin_reduction[31] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0,           // 0-8
    10, 15, 20, 20, 25, 30, 30,          // 9-15
    35, 35, 35, 35, 35, 35, 35, 35, 35,  // 16-24
    35, 35, 35, 35, 35, 35,              // 25-30
};
}  // namespace

void margins_for_depth(int32_t depth) {
  if (depth < 0) depth = 0;
  if (depth > 30) depth = 30;
  scale_search_margins(margin_reduction[depth]);
}

void scale_search_margins(double percent) { quiet_threat_base = 160 - int32_t(percent * 160 / 100); }
