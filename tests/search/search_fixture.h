// Setting up a position for a search test the way an iteration starts:
// tables cleared, phase tables rebuilt, the root material kept, fixed depth,
// no stop flags; and a private log directory so "err.1" can be read back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "board/repetition.h"
#include "engine/logs.h"
#include "eval/evaluate.h"
#include "eval/pawn_hash.h"
#include "eval/phase.h"
#include "movegen/attacks.h"
#include "movegen/threats.h"
#include "search/search.h"
#include "tests/support/fixtures.h"

namespace srchtest {

struct log_dir {
  std::string path, saved;
  log_dir() {
    char tmpl[] = "/tmp/tarvish-search-XXXXXX";
    const char* d = mkdtemp(tmpl);
    path = d ? d : "/tmp";
    saved = get_log_dir();
    set_log_dir(path.c_str());
  }
  ~log_dir() {
    set_log_dir(saved.c_str());
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string err_log() const {
    std::ifstream in(path + "/err.1", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

inline void ensure_tables() {
  if (pht_entries < 4096) {
    ASSERT_EQ(pht_alloc(4096), 0);
  }
  if (ht_entries != 1u << 16) {
    ASSERT_EQ(ht_alloc(1u << 16), 0);
  }
}

// A clock that never moves: the search never stops to look for input.
inline int64_t frozen_clock() { return 0; }

inline position* search_setup(const char* fen, uint32_t depth) {
  ensure_tables();
  set_poll_clock_source(frozen_clock);
  position* pos = setup_fen(fen);
  pos->ply[1].save_pflg = pos->pflg;
  recompute_phase_tables();
  pos->ply[1].save_pflg = pos->pflg;
  pht_clear();
  clear_ht();
  clear_kt();
  clear_history();
  lps = LPS_START;
  reset_search_stats();
  std::memset(pv_table, 0, sizeof pv_table);
  iteration_depth = depth;
  max_ply = 35;
  neg_prevscore = 0;
  ctl_stopnow = 0;
  ctl_time_elapsed = 0;
  ctl_split_abort = 0;
  ctl_thinking = 0;
  pos->root_material = pos->material;
  rep3_insert(pos);
  prepare_rep3table(pos);
  pos->ply[0].lists.pk.node_type = NT_PV;
  return pos;
}

// The node set-up the searches do before they ask a picker for moves.
inline void prepare_node(position* pos, uint32_t node_type) {
  ply_state& ps = pos->ply[pos->crntply];
  move_list_block& lb = ps.lists;
  move_picker& pk = lb.pk;
  ps.TrgtK.ready = 0;
  ps.btbat.ready = 0;
  is_in_check(pos);
  compute_check_state(0, pos);
  std::memset(&pk, 0, sizeof pk);
  lb.rdCP1 = lb.cntCP1 = lb.rdCP2 = lb.cntCP2 = lb.rdNCP = lb.cntNCP = 0;
  pk.stage = PICK_NULL;
  pk.last_stage = PICK_DONE;
  pk.static_eval = STATIC_EVAL_NONE;
  pk.node_type = node_type;
  pk.alpha = -100;
  pk.beta = 100;
  pk.remaining = 4;
  pk.killer_cursor = 2;
  ps.ht_entry = nullptr;
  build_attack_maps(pos);
  pk.threats_done = analyse_threats(&ps.btbat, pos->stm, pos->stm ^ 1, &pk, pos);
}

// A square name pair as a move of the side to move (kind from the board).
inline move_word mv(position* pos, const char* from, const char* to) {
  const int f = sq(from), t = sq(to);
  const uint32_t s = pos->stm, o = s ^ 1;
  uint32_t mover = 255, victim = 255;
  for (uint32_t c = PAWN; c <= KING; ++c) {
    if (piece_board(pos, c)[s] & (bitboard{1} << f)) mover = c;
    if (piece_board(pos, c)[o] & (bitboard{1} << t)) victim = c;
  }
  uint32_t kind;
  if (victim == 255) {
    kind = P_MOVE + mover;
  } else {
    static const uint8_t capture_kinds[6][5] = {{5, 4, 3, 2, 1},      {27, 26, 25, 24, 23}, {32, 31, 30, 29, 28},
                                                {37, 36, 35, 34, 33}, {42, 41, 40, 39, 38}, {47, 46, 45, 44, 43}};
    kind = capture_kinds[mover][victim];
  }
  return make_move_word(kind, f, t, s);
}

}  // namespace srchtest
