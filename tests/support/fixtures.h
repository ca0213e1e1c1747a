// Shared test helpers: set the live position up from a FEN.
#pragma once

#include <gtest/gtest.h>

#include "board/board.h"
#include "engine/setup.h"
#include "movegen/movegen.h"

inline constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Loads the FEN into the live position; fails the test on a refused FEN.
inline position* setup_fen(const char* fen) {
  const char* why = nullptr;
  EXPECT_EQ(parse_fen(fen, FEN_SLOT, &why), 0) << fen << ": " << (why ? why : "");
  load_board_string(&test_positions[FEN_SLOT]);
  return &the_position;
}

// Loads the FEN and builds the attack maps and the check state of its ply,
// as a search node has them before it generates.
inline position* setup_with_maps(const char* fen) {
  position* pos = setup_fen(fen);
  ply_state& ps = pos->ply[pos->crntply];
  ps.btbat.ready = 0;
  ps.TrgtK.ready = 0;
  ps.incheck = 0;
  build_attack_maps(pos);
  compute_check_state(1, pos);
  return pos;
}

inline int sq(const char* name) { return (name[0] - 'a') + 8 * ('8' - name[1]); }
inline bitboard bb(std::initializer_list<const char*> names) {
  bitboard b = 0;
  for (const char* n : names) b |= bitboard{1} << sq(n);
  return b;
}
