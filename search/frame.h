// What every part of the search shares: the score scale and windows, depth
// in 1/128 ply, node types, path flags, the stop flags, the principal
// variation and the statistics counters.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "engine/control.h"

// Scores: signed, from the side to move's view, a pawn is 200.
constexpr int32_t MATE = 32000;
constexpr int32_t NO_SCORE = 32767;  // stopped search, no value; passed up unchanged
constexpr int32_t ROOT_ALPHA = -31998;
constexpr int32_t ROOT_BETA = 31998;
constexpr int32_t ZERO_WINDOW = 2;  // scout (-alpha - 2, -alpha), null move (-beta, -beta + 2)

// A side mated at ply p: nearer mates lie further from zero.
constexpr int32_t max32(int32_t a, int32_t b) { return a > b ? a : b; }
constexpr int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }

constexpr int32_t mated_score(uint32_t ply) { return 2 * int32_t(ply) - MATE; }
// Tested by absolute value, so a negated stop is still a stop.
constexpr bool is_no_score(int32_t score) { return score == NO_SCORE || score == -NO_SCORE; }

// Depth budget in 1/128 ply; the root starts with 0.
constexpr int32_t PLY_UNIT = 128;
constexpr int32_t NULL_MOVE_REDUCTION = 256;

extern uint32_t iteration_depth;  // nominal depth of the running iteration
extern uint32_t MTPLY;            // search_top children while ply <= MTPLY
extern uint32_t SSPLIT;           // deepest ply that opens split points
extern uint32_t GTM;              // split points up to here take all moves at once
extern uint32_t max_ply;          // deepest quiescence ply without check; printed lines

// Remaining depth of a node at ply with the given budget (division truncates
// toward zero, so a budget of -1 still counts as a full ply).
constexpr int32_t remaining_depth(int32_t budget, uint32_t ply, uint32_t depth) {
  return budget / PLY_UNIT + int32_t(depth) - int32_t(ply);
}
inline int32_t remaining_depth(int32_t budget, uint32_t ply) {
  return remaining_depth(budget, ply, iteration_depth);
}
// With its own extension the node's children are quiescence searches.
inline bool at_horizon(int32_t budget, int32_t ext, uint32_t ply) {
  return remaining_depth(budget + ext, ply) <= 0;
}
// The value kept in ply_state: never below -1.
inline int32_t node_remaining(int32_t budget, int32_t ext, uint32_t ply) {
  int32_t r = remaining_depth(budget + ext, ply);
  return r < -1 ? -1 : r;
}

// Node types, passed to each child and kept in the transposition table.
enum : uint32_t {
  NT_PV = 0x100,
  NT_NULL = 0x200,
  NT_SCOUT = 0x400,
};

// path_flags: what the extensions did on the line so far.
enum : uint32_t {
  PF_PV_EXT = 0x1,
  PF_CHECK_A = 0x2,
  PF_CHECK_B = 0x4,
  PF_CHECK_C = 0x8,
  PF_EXCHANGE = 0x80,
  PF_RECAP_A = 0x100,
  PF_RECAP_B = 0x200,
  PF_PASSER_A = 0x400,
  PF_PASSER_B = 0x800,
  PF_PASSER_C = 0xc00,
  PF_THREAT = 0x1000,
  PF_NARROW = 0x8000,
  PF_CAPTURE_1 = 0x10000,  // parent; 0x20000 grandparent, 0x40000 three up
  PF_CAPTURE_2 = 0x20000,
  PF_CAPTURE_3 = 0x40000,
  PF_CHECKED_1 = 0x80000,  // parent in check; 0x100000, 0x200000 further up
  PF_CHECKED_2 = 0x100000,
  PF_CHECKED_3 = 0x200000,
  PF_PV_EXT2 = 0x400000,
  PF_SACRIFICE = 0x800000,
  PF_QUIET_THREAT = 0x2000000,
  PF_SAC_DOWN = 0x4000000,
  PF_LAST_PLY_EXT = 0x8000000,
};
constexpr uint32_t PF_HISTORY = 0x3f0000;

// On entry to a node: the parent's and grandparent's capture and check bits
// move one step up the history in the node's own ext_flags, and the history
// bits leave path_flags (the child gets ext_flags | path_flags).
inline void shift_path_history(uint32_t* path_flags, uint32_t* ext_flags) {
  uint32_t pf = *path_flags;
  uint32_t older = ((pf & (PF_CAPTURE_1 | PF_CAPTURE_2)) << 1) | ((pf & (PF_CHECKED_1 | PF_CHECKED_2)) << 1);
  *ext_flags = (*ext_flags & ~(PF_CAPTURE_2 | PF_CAPTURE_3 | PF_CHECKED_2 | PF_CHECKED_3)) | older;
  *path_flags = pf & ~PF_HISTORY;
}

// Stop flags searched for on entry, before each further move and after
// each clock poll. ctl_stopnow belongs to game control.
extern int ctl_time_elapsed;  // the hard time limit has passed
extern int ctl_split_abort;   // only a helper process of a split would set it
inline bool stop_requested() { return ctl_stopnow != 0 || ctl_time_elapsed != 0; }

// Principal variation: row p from column p on is the best line from ply p,
// ended by a zero word or an end marker.
constexpr int PV_SIZE = PLY_RECORDS;
extern uint32_t pv_table[PV_SIZE][PV_SIZE];
// Columns copied behind a move: up to iteration_depth + PV_SPARE.
constexpr uint32_t PV_SPARE = 10;

// MARK_SUB words with the reason in the from field.
enum : uint32_t {
  PV_END_DRAW = 0x3f,          // repetition or fifty-move count
  PV_END_FIRST_CUT = 0x7f,     // beta cut by a first move
  PV_END_RESEARCH_CUT = 0xff,  // beta cut after a re-search
  PV_END_SPLIT_CUT = 0x13f,    // cut from a split point's results
};

// The move at [ply][ply] and the child's line behind it.
void pv_take_child_line(uint32_t ply, uint32_t move);

struct pv_element {
  int32_t iteration;  // always 0
  int32_t score;      // root score
  uint32_t move;      // root move
  uint32_t pv[PV_SIZE][PV_SIZE];
};
constexpr int PVSTACK_SIZE = 100;
struct pv_stack {
  int32_t sp;  // elements pushed
  pv_element pvelm[PVSTACK_SIZE];
};
extern pv_stack pvstack;
void clear_pvstack();

// Counters of one iteration; all but pht_usage are cleared at its start.
struct search_statistics {
  uint32_t top_nodes, mid_nodes, qsce_nodes;
  uint32_t re_search;
  uint32_t cut_ht, ht_cut_tries;
  uint32_t cut_qsce;
  uint32_t cut_mid_top;
  uint32_t ht_moves, ht_move_tries;
  uint32_t fut_pos;
  uint32_t fut_moves, fut_move_tries;
  uint32_t ev_true, ev_fast, pht_hit;
  uint32_t fut_qsce_moves, qsce_move_tries;
  uint32_t et_hits, et_tries;
  uint32_t ht_probes;
  uint32_t cut_null, null_tries;
  uint32_t qsce_leaves, qsce_leaf_plies;
  uint32_t see_calls;
  uint32_t s_nodes;
  uint32_t imp_beta, cut_beta, imp_alfa;
  uint32_t ht_col0, ht_col1, ht_col2;
  uint32_t hist_w_sum, hist_w_max, hist_b_sum, hist_b_max;
  uint32_t pht_usage;
  uint32_t ht_current, ht_old, ht_older, ht_oldest, ht_empty;
  uint32_t egtb_tries, egtb_probes, egtb_exact, egtb_search;
  uint32_t egtb_eval_tries, egtb_eval_hits;
  uint32_t eval_static_promo;
};
extern search_statistics search_stats;
void reset_search_stats();
