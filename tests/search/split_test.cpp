// The owner's side of the split points: with -par the checks run, yet in
// one process they change nothing and report nothing; and the block holds
// what a helper would read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/keys.h"
#include "engine/startup.h"
#include "engine/time_state.h"
#include "tests/search/analysis_fixture.h"

namespace {

// par_enabled for one scope.
struct par_on {
  int saved = par_enabled;
  par_on() { par_enabled = 1; }
  ~par_on() { par_enabled = saved; }
};

struct par_case {
  const char* fen;
  uint32_t depth;
};

TEST(Split, ParallelChecksChangeNoSearchAndReportNothing) {
  const par_case cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 5},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5},
      {"r2q1rk1/pp2bppp/2n1bn2/3p4/3N4/2N1B3/PPPQBPPP/R4RK1 w - - 0 11", 5},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 6},
  };
  for (const par_case& c : cases) {
    const anatest::analysis plain = anatest::analyse(c.fen, c.depth);
    anatest::analysis_mode mode;
    par_on par;
    const anatest::analysis split = anatest::analyse_in_mode(c.fen, c.depth);
    ASSERT_EQ(plain.its.size(), split.its.size()) << c.fen;
    for (size_t i = 0; i < plain.its.size(); ++i) {
      EXPECT_EQ(plain.its[i].nodes, split.its[i].nodes) << c.fen << " iteration " << i;
      EXPECT_EQ(plain.its[i].score, split.its[i].score) << c.fen << " iteration " << i;
    }
    EXPECT_EQ(plain.lines, split.lines) << c.fen;
    EXPECT_EQ(plain.best, split.best) << c.fen;
    // The owner's own results are always consistent with its window.
    const std::string err = mode.logs.err_log();
    EXPECT_EQ(err.find("<distrib"), std::string::npos) << c.fen << "\n" << err.substr(0, 400);
  }
}

struct check_case {
  int32_t last_split_ply;
  uint32_t ply;
  int expected;
};

TEST(Split, CheckAnswersByTheAbandonedRecord) {
  // A cut at ply 2 abandons the records of plies 2 to SSPLIT (4); a node
  // asks the record of min(its ply, the last split ply).
  const check_case cases[] = {
      {4, 2, 3},  // abandoned by a cut at this very ply
      {4, 3, 2},  // abandoned by a cut above
      {2, 2, 3},
      {3, 5, 2},  // deeper than the last split point: that one decides
      {4, 1, 0},  // above the cut
      {1, 3, 0},  // the last split point lies above the cut
  };
  SSPLIT = 4;
  for (const check_case& c : cases) {
    split_init();
    {
      par_on par;
      split_abandon_deeper(2);
    }
    last_split_ply = c.last_split_ply;
    EXPECT_EQ(split_check(c.ply), c.expected) << "last split ply " << c.last_split_ply << ", ply " << c.ply;
  }
  // Without -par nothing is abandoned.
  split_init();
  split_abandon_deeper(2);
  last_split_ply = 4;
  EXPECT_EQ(split_check(2), 0);
  split_init();
}

TEST(Split, StartUpSetsTheGenerationCounter) {
  split_table[0].generation = 7;
  last_split_ply = 5;
  table_sizes saved = requested_tables;
  ASSERT_EQ(table_sizes_for_ht(1, &requested_tables), 0);
  ASSERT_EQ(alloc_hashtables(), 0);
  requested_tables = saved;
  EXPECT_EQ(split_table[0].generation, 143);
  EXPECT_EQ(last_split_ply, 1);
  srchtest::ensure_tables();
}

// Black to move at ply 2 after Rh5, a rook and a pawn down: a plain search
// of the window (-500, 500) fails low with -500.
const char* const DOWN_FEN = "4k3/8/8/8/8/8/4P3/4K2R w K - 0 1";

enum search_kind { TOP, MID, QUIESCENCE };

int32_t search_at(search_kind k, position* pos) {
  switch (k) {
    case TOP: return search_top(-500, 500, 0, 0, NT_PV, pos);
    case MID: return search_mid(-500, 500, 0, 0, NT_PV, pos);
    default: return Quiescence(-500, 500, 0, NT_PV, 1, pos);
  }
}

struct entry_case {
  search_kind kind;
  bool abandoned;  // the last split point was abandoned above
  bool aborted;    // a helper's abort flag
  int32_t expected;
};

TEST(Split, ChecksOnEntryEndTheNode) {
  const entry_case cases[] = {
      {TOP, true, false, 500},  {MID, true, false, 500},  {TOP, false, true, NO_SCORE},
      {MID, false, true, NO_SCORE}, {QUIESCENCE, false, true, NO_SCORE},
  };
  for (const entry_case& c : cases) {
    anatest::ply2_node n(DOWN_FEN, "h1", "h5");
    par_on par;
    last_split_ply = 1;
    split_table[1].abort = c.abandoned;
    split_table[1].abort_ply = 1;
    ctl_split_abort = c.aborted;
    const uint32_t nodes = search_stats.top_nodes + search_stats.mid_nodes + search_stats.qsce_nodes;
    const int32_t v = search_at(c.kind, n.pos);
    ctl_split_abort = 0;
    split_init();
    EXPECT_EQ(v, c.expected) << "kind " << c.kind;
    EXPECT_EQ(search_stats.top_nodes + search_stats.mid_nodes + search_stats.qsce_nodes, nodes) << "kind " << c.kind;
    if (c.abandoned) {
      EXPECT_EQ(pv_table[2][2], uint32_t(PV_END_SPLIT_CUT)) << "kind " << c.kind;
    }
  }
  // Without -par the same flags are not looked at.
  anatest::ply2_node n(DOWN_FEN, "h1", "h5");
  last_split_ply = 1;
  split_table[1].abort = 1;
  EXPECT_EQ(search_at(TOP, n.pos), -500);
  split_init();
}

// Abandons a split point from inside a running search, at the first clock
// reading at the given ply (any ply when 0): the way a helper's cut would
// reach the owner. A score may be put into one of its waiting entries.
struct abandon_plan {
  uint32_t at_ply;
  uint32_t record;
  int32_t abort_ply;
  int32_t helper_score;  // NO_SCORE: no helper result
  bool done;
  uint32_t helper_move;
};
abandon_plan plan;

int64_t abandoning_clock() {
  if (!plan.done && (plan.at_ply == 0 || the_position.crntply == plan.at_ply)) {
    plan.done = true;
    split_point& r = split_table[plan.record];
    r.abort = 1;
    r.abort_ply = plan.abort_ply;
    if (!is_no_score(plan.helper_score) && r.count > 0) {
      split_move& e = r.entries[r.count - 1];
      e.state = SM_DONE;
      e.score = plan.helper_score;
      e.result[0] = e.result[1] = 0;
      plan.helper_move = e.move;
    }
  }
  return 0;
}

struct in_search {
  int saved_speed = speed_index;
  in_search(const abandon_plan& p) {
    plan = p;
    speed_index = 0;  // the clock is read at every poll
    poll_clock(1);
    set_poll_clock_source(abandoning_clock);
  }
  ~in_search() {
    speed_index = saved_speed;
    set_poll_clock_source(anatest::frozen_clock);
    split_init();
  }
};

TEST(Split, AbandonedInTheMoveLoopSearchTopEndsWithBeta) {
  // Abandoned by a cut at its own ply, with a helper's better move: that
  // move goes to the table as a lower bound.
  {
    anatest::ply2_node n(DOWN_FEN, "h1", "h5");
    par_on par;
    in_search s({2, 2, 2, 400, false, 0});
    EXPECT_EQ(search_top(-500, 500, 0, 0, NT_PV, n.pos), 500);
    ASSERT_TRUE(plan.done);
    EXPECT_EQ(pv_table[2][2], uint32_t(PV_END_SPLIT_CUT));
    const ht_entry* e = n.pos->ply[2].ht_entry;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(ht_move(e), plan.helper_move & 0xffffff);
    EXPECT_TRUE(ht_flags(e) & HT_LOWER);
    EXPECT_EQ(ht_score(e), 500);
  }
  // Abandoned by a cut above: no store, the claim is dropped.
  {
    anatest::ply2_node n(DOWN_FEN, "h1", "h5");
    par_on par;
    in_search s({2, 2, 1, NO_SCORE, false, 0});
    EXPECT_EQ(search_top(-500, 500, 0, 0, NT_PV, n.pos), 500);
    ASSERT_TRUE(plan.done);
    EXPECT_EQ(pv_table[2][2], uint32_t(PV_END_SPLIT_CUT));
    EXPECT_EQ(ht_flags(n.pos->ply[2].ht_entry) & (HT_LOWER | HT_UPPER | HT_EXACT | HT_INUSE), 0);
  }
}

TEST(Split, AbandonedInTheMoveLoopSearchMidEndsWithBeta) {
  anatest::ply2_node n("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4", "b1", "c3");
  iteration_depth = 6;
  par_on par;
  in_search s({0, 1, 1, NO_SCORE, false, 0});
  last_split_ply = 1;
  EXPECT_EQ(search_mid(-500, 500, 0, 0, NT_PV, n.pos), 500);
  EXPECT_TRUE(plan.done);
}

// Watches the split block from inside a search, at clock readings: every
// iteration must begin with a fresh copy of the repetition table, and the
// open split points must hold the positions of their nodes on the current
// line.
struct block_watch {
  rep3_table expected;  // the game's table, search counts cleared
  uint32_t depth = 0;   // iteration of the last reading
  int fresh_images = 0, stale_images = 0;
  uint32_t readings = 0;
  int records_checked = 0, records_wrong = 0;
  uint32_t deepest_checked = 0;
  std::string first_wrong;
};
block_watch watch;

void check_record(uint32_t q, const position* pos) {
  const split_point& r = split_table[q];
  const position& img = r.image;
  const uint32_t d = pos->crntply;
  // Below the reading's own ply the position stood before the move made
  // from there, which that move's save block keeps.
  const ply_state& at = pos->ply[q];
  const uint64_t hk1 = q == d ? pos->hk1 : at.save_hk1;
  const uint32_t hk2 = q == d ? pos->hk2 : at.save_hk2;
  const uint16_t fifty = q == d ? pos->fifty_count : at.save_fifty;
  const struct {
    bool holds;
    const char* what;
  } facts[] = {
      {img.crntply == q, "crntply"},
      {img.stm == (pos->stm ^ ((d - q) & 1)), "side to move"},
      {img.hk1 == hk1 && img.hk2 == hk2, "keys"},
      // The boards behind the counters are copied too: keys computed from
      // the image's own boards are its keys.
      {scratch_hk1(&img) == img.hk1 && scratch_hk2(&img) == img.hk2 && scratch_phk(&img) == img.phk,
       "boards"},
      {img.fifty_count == fifty, "fifty count"},
      {std::memcmp(img.ply, pos->ply, sizeof(ply_state) * q) == 0, "ply records below the node"},
      {img.ply[q].rep_bucket == at.rep_bucket && img.ply[q].rep_slot == at.rep_slot &&
           std::memcmp(&img.ply[q].rep_after, &at.rep_after, sizeof at.rep_after) == 0,
       "repetition records of the node"},
  };
  const char* wrong = nullptr;
  for (const auto& f : facts)
    if (!f.holds && !wrong) wrong = f.what;
  ++watch.records_checked;
  if (q > watch.deepest_checked) watch.deepest_checked = q;
  if (wrong && watch.records_wrong++ == 0)
    watch.first_wrong =
        std::string(wrong) + " of record " + std::to_string(q) + " read at ply " + std::to_string(d);
}

int64_t block_watching_clock() {
  const position* pos = &the_position;
  if (iteration_depth != watch.depth) {
    watch.depth = iteration_depth;
    // The copy is read where a helper looks for it: the tail of record 0.
    rep3_table& image = split_table[0].rep3_image;
    if (std::memcmp(image, watch.expected, sizeof(rep3_table)) == 0)
      ++watch.fresh_images;
    else
      ++watch.stale_images;
    // Stale again: only the next iteration's own copy can mend it.
    std::memset(image, 0xa5, sizeof(rep3_table));
  }
  // Every reading would take long; a fixed sample keeps the test short.
  if (++watch.readings % 8 == 0) {
    const uint32_t last = pos->crntply < SSPLIT ? pos->crntply : SSPLIT;
    for (uint32_t q = 1; q <= last; ++q)
      if (split_table[q].active) check_record(q, pos);
  }
  return 0;
}

TEST(Split, TheBlockHoldsTheTablesAndPositionsAHelperWouldRead) {
  const char* const fens[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
  };
  for (const char* fen : fens) {
    watch = block_watch{};
    anatest::analysis_mode mode;
    const int saved_speed = speed_index;
    speed_index = 0;  // the clock is read at every poll
    poll_clock(1);
    set_poll_clock_source(block_watching_clock);
    // Depth 7 opens split points down to ply 4.
    const anatest::analysis a = anatest::analyse_in_mode(fen, 7, [](position* pos) {
      std::memcpy(watch.expected, pos->rep3table, sizeof(rep3_table));
      for (auto& bucket : watch.expected)
        for (rep3_entry& e : bucket) e.counts &= REP3_PATH_MASK;
      std::memset(split_table[0].rep3_image, 0xa5, sizeof(rep3_table));
    });
    speed_index = saved_speed;
    EXPECT_EQ(watch.fresh_images, int(a.its.size())) << fen;
    EXPECT_EQ(watch.stale_images, 0) << fen;
    EXPECT_GT(watch.records_checked, 500) << fen;
    EXPECT_EQ(watch.deepest_checked, 4u) << fen;
    EXPECT_EQ(watch.records_wrong, 0) << fen << ": " << watch.first_wrong;
  }
}

}  // namespace
