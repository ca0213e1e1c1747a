#include "engine/text.h"

#include <cstring>

#include "board/move.h"

const char* const square_names[64] = {
    "a8", "b8", "c8", "d8", "e8", "f8", "g8", "h8", "a7", "b7", "c7", "d7", "e7", "f7", "g7", "h7",
    "a6", "b6", "c6", "d6", "e6", "f6", "g6", "h6", "a5", "b5", "c5", "d5", "e5", "f5", "g5", "h5",
    "a4", "b4", "c4", "d4", "e4", "f4", "g4", "h4", "a3", "b3", "c3", "d3", "e3", "f3", "g3", "h3",
    "a2", "b2", "c2", "d2", "e2", "f2", "g2", "h2", "a1", "b1", "c1", "d1", "e1", "f1", "g1", "h1",
};

char* move2coord(uint32_t move, char* out) {
  uint32_t kind = move_kind_of(move);
  if (kind == NO_MOVE || kind >= NULL_MOVE) {
    std::strcpy(out, "0000");
    return out;
  }
  if (kind == CASTLE_00 || kind == CASTLE_000) {
    bool black = move_side(move);
    std::strcpy(out, kind == CASTLE_00 ? (black ? "e8g8" : "e1g1") : (black ? "e8c8" : "e1c1"));
    return out;
  }
  std::memcpy(out, square_names[move_from(move)], 2);
  std::memcpy(out + 2, square_names[move_to(move)], 2);
  out[4] = '\0';
  if (kind_promotes[kind]) {
    static const char letter[5] = {'?', 'n', 'b', 'r', 'q'};
    out[4] = letter[kind_promoted_class[kind]];
    out[5] = '\0';
  }
  return out;
}
