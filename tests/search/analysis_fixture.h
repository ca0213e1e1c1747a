// Runs the engine's iterations on a FEN the way the analysis tool does:
// the position set up as "load" does it, no clock, no input, fixed depth.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "board/repetition.h"
#include "engine/commands.h"
#include "engine/control.h"
#include "engine/game_history.h"
#include "engine/setup.h"
#include "engine/text.h"
#include "eval/pawn_hash.h"
#include "search/search.h"
#include "tests/search/search_fixture.h"

namespace anatest {

inline int64_t frozen_clock() { return 0; }

// Output and clock settings of an analysis, put back afterwards.
struct analysis_mode {
  int xboard = ctl_xboard, post = post_enabled, remembered = use_remembered_moves;
  srchtest::log_dir logs;
  analysis_mode() {
    ctl_xboard = 1;
    post_enabled = 0;
    use_remembered_moves = 0;
    set_poll_clock_source(frozen_clock);
  }
  ~analysis_mode() {
    ctl_xboard = xboard;
    post_enabled = post;
    use_remembered_moves = remembered;
    set_poll_clock_source(nullptr);
    ctl_stopnow = 0;
  }
};

struct analysis {
  std::vector<iteration_result> its;
  std::vector<std::vector<uint32_t>> lines;  // row 1 of each iteration
  uint32_t best = 0;
  int32_t score = 0;
  uint32_t nodes = 0;
};

inline std::vector<uint32_t> root_line() {
  std::vector<uint32_t> l;
  for (int k = 1; k < PV_SIZE && pv_table[1][k] != 0; ++k) l.push_back(pv_table[1][k]);
  return l;
}

// Loads the FEN as the game position; false when it is refused.
inline bool load_fen(const char* fen) {
  srchtest::ensure_tables();
  if (parse_fen(fen, FEN_SLOT, nullptr) != 0) return false;
  free_undo_list();
  if (!load_test_position(FEN_SLOT)) return false;
  clear_ht();
  clear_pht();
  clear_eht();
  clear_aged_ht();
  clear_kt();
  clear_history();
  rep3_insert(&the_position);
  split_init();
  clear_pvstack();
  std::memset(pv_table, 0, sizeof pv_table);
  std::memset(saved_pv_table, 0, sizeof saved_pv_table);
  std::memset(root_time_list, 0, sizeof root_time_list);
  root_time_parity = 0;
  neg_prevscore = neg_prevscore_older = 0;
  time_ext_small_done = time_ext_big_thinking = time_ext_big_pondering = 0;
  ctl_stopnow = ctl_time_elapsed = ctl_split_abort = 0;
  ctl_thinking = ctl_pondering = 0;
  search_start_ms = clock_ms();
  return true;
}

// Iterations 4..depth under the caller's analysis_mode (whose log folder
// then keeps "err.1"); tweak (when given) changes the loaded position first.
inline analysis analyse_in_mode(const char* fen, uint32_t depth, const std::function<void(position*)>& tweak = {}) {
  analysis a;
  if (!load_fen(fen)) {
    ADD_FAILURE() << "FEN refused: " << fen;
    return a;
  }
  position* pos = &the_position;
  if (tweak) tweak(pos);
  search_progress sp;
  search_progress_start(&sp);
  for (uint32_t j = FIRST_ITERATION_DEPTH; j <= depth; ++j) {
    iteration_result r{};
    run_iteration(j, &sp, &r, pos);
    a.its.push_back(r);
    a.lines.push_back(root_line());
    if (!is_no_score(r.score)) a.score = r.score;
    if (r.mate_line) break;
  }
  a.best = saved_pv_table[1][1];
  a.nodes = sp.node_sum;
  return a;
}

inline analysis analyse(const char* fen, uint32_t depth, const std::function<void(position*)>& tweak = {}) {
  analysis_mode mode;
  return analyse_in_mode(fen, depth, tweak);
}

// A node at ply 2 after a root move, with the settings of an iteration.
struct ply2_node {
  anatest::analysis_mode mode;
  position* pos = nullptr;
  move_word m = 0;
  explicit ply2_node(const char* fen, const char* from, const char* to) {
    EXPECT_TRUE(anatest::load_fen(fen));
    pos = &the_position;
    iteration_depth = 5;
    MTPLY = SSPLIT = GTM = 2;
    max_ply = 35;
    prepare_rep3table(pos);
    m = srchtest::mv(pos, from, to);
    make_table[move_kind_of(m)](m, pos);
  }
  ~ply2_node() { unmake_table[move_kind_of(m)](m, pos); }
};

inline std::string coord(uint32_t m) {
  char t[MOVE_TEXT_MAX];
  return move2coord(m, t);
}

}  // namespace anatest
