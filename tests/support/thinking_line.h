// Telling the engine's thinking lines from its other output.
#pragma once

#include <sstream>
#include <string>

// Depth, score (may be negative), time and nodes as its first four fields.
inline bool is_thinking_line(const std::string& said) {
  std::istringstream in(said);
  for (int i = 0; i < 4; ++i) {
    std::string t;
    if (!(in >> t)) return false;
    const size_t digits = i == 1 && t[0] == '-' ? 1 : 0;
    if (t.size() == digits || t.find_first_not_of("0123456789", digits) != std::string::npos) return false;
  }
  return true;
}
