// The root and upper-ply search through whole iterations: mates found with
// their key moves, draws by repetition and by the fifty-move count, stops
// that are no results, the single-move root, and the time extensions of a
// falling root score.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "egtb/egtb.h"
#include "engine/time_alloc.h"
#include "engine/time_state.h"
#include "movegen/legality.h"
#include "tests/search/analysis_fixture.h"

namespace {

using anatest::analyse;
using anatest::coord;

struct mate_case {
  const char* fen;
  const char* key;
  uint32_t depth;
};

TEST(SearchTop, FindsMatesWithTheKeyMove) {
  const mate_case cases[] = {
      {"r1bqkbnr/pppp1ppp/2n5/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 0 1", "h5f7", 4},  // in 1
      {"r5k1/5ppp/8/8/8/8/3R1PPP/3R2K1 w - - 0 1", "d2d8", 5},                           // in 2
      {"rr4k1/5ppp/8/8/8/3R4/3R1PPP/3R2K1 w - - 0 1", "d3d8", 7},                        // in 3
      {"3r2k1/3r1ppp/8/8/8/8/5PPP/R5K1 b - - 0 1", "d7d1", 5},                           // in 2, Black
  };
  for (const mate_case& c : cases) {
    const anatest::analysis a = analyse(c.fen, c.depth);
    EXPECT_GT(a.score, 31799) << c.fen;
    EXPECT_EQ(coord(a.best), c.key) << c.fen;
  }
}

TEST(SearchTop, MateInOneScoresTheRootMate) {
  const anatest::analysis a = analyse("r1bqkbnr/pppp1ppp/2n5/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 0 1", 4);
  EXPECT_EQ(a.score, 31996);
  // The line ends with the mate.
  ASSERT_FALSE(a.lines.empty());
  EXPECT_EQ(a.lines[0].size(), 1u);
}

TEST(SearchTop, PerpetualCheckScoresZero) {
  // Two rooks threaten mate; the queen's checks from h5 and e8 never end.
  const anatest::analysis a = analyse("6k1/6p1/8/7Q/8/8/rr4PP/7K w - - 0 1", 8);
  EXPECT_EQ(a.score, 0);
  EXPECT_EQ(coord(a.best), "h5e8");
}

TEST(SearchTop, TheFiftyMoveDrawComesAtAHundredPliesAndMateBeforeIt) {
  // Ra8 mates with a quiet move: from a count of 99 it is the hundredth
  // ply and still mates.
  const char* fen = "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1";
  const anatest::analysis mates = analyse(fen, 5, [](position* p) { p->fifty_count = 99; });
  EXPECT_EQ(mates.score, 31996);
  EXPECT_EQ(coord(mates.best), "a1a8");
  // A queen against the king mates in more than one: from 99 every move
  // lets the draw be claimed.
  const anatest::analysis draws =
      analyse("7k/8/8/8/8/8/8/1Q4K1 w - - 0 1", 5, [](position* p) { p->fifty_count = 99; });
  EXPECT_EQ(draws.score, 0);
}

TEST(SearchTop, ASideAheadStartsTheCountAgainBeforeItRunsOut) {
  // Only the a-pawn can move; at 99 any other move makes the hundredth
  // ply, at 98 it lets the opponent make it.
  const char* fen = "2k5/8/4p3/3pP2Q/2pP4/2P5/P7/5K2 w - - 0 1";
  for (uint16_t count : {99, 98}) {
    const anatest::analysis a = analyse(fen, 5, [count](position* p) { p->fifty_count = count; });
    EXPECT_GT(a.score, 1000) << count;
    EXPECT_EQ(coord(a.best).substr(0, 3), "a2a") << count;
  }
}

using anatest::ply2_node;

TEST(SearchTop, RepetitionOnThePathIsADrawWithItsMarker) {
  ply2_node n("4k3/8/8/8/8/8/4P3/4K2R w K - 0 1", "h1", "h5");
  ASSERT_EQ(n.pos->crntply, 2u);
  n.pos->pflg |= F_rep_draw;
  pv_table[2][2] = 1234;
  EXPECT_EQ(search_top(-500, 500, 0, 0, NT_PV, n.pos), 0);
  EXPECT_EQ(pv_table[2][2], uint32_t(PV_END_DRAW));
  EXPECT_EQ(pv_table[2][3], 0u);
  n.pos->pflg &= ~uint32_t(F_rep_draw);
}

TEST(SearchTop, FiftyCountOf100IsADrawAtPly2) {
  ply2_node n("4k3/8/8/8/8/8/4P3/4K2R w K - 0 1", "h1", "h5");
  n.pos->fifty_count = 100;
  EXPECT_EQ(search_top(-500, 500, 0, 0, NT_PV, n.pos), 0);
  EXPECT_EQ(pv_table[2][2], uint32_t(PV_END_DRAW));
  // At 99 the node is searched (its children reach 100 and are draws).
  n.pos->fifty_count = 99;
  const uint32_t nodes = search_stats.top_nodes;
  EXPECT_EQ(search_top(-500, 500, 0, 0, NT_PV, n.pos), 0);
  EXPECT_GT(search_stats.top_nodes, nodes);
  EXPECT_NE(pv_table[2][2], uint32_t(PV_END_DRAW));
}

TEST(SearchTop, StopBeforeTheFirstMoveIsNoResult) {
  // The picker answers no move under a stop; that must not read as
  // stalemate (0) or mate.
  anatest::analysis_mode mode;
  ASSERT_TRUE(anatest::load_fen("4k3/8/8/8/8/8/4P3/4K2R w K - 0 1"));
  search_progress sp;
  search_progress_start(&sp);
  ctl_stopnow = 1;
  iteration_result r{};
  run_iteration(4, &sp, &r, &the_position);
  ctl_stopnow = 0;
  EXPECT_EQ(r.score, NO_SCORE);
  EXPECT_EQ(r.accepted, 0);
}

TEST(SearchTop, SingleLegalMoveCountsAsOneTried) {
  const anatest::analysis a = analyse("6rk/8/8/8/8/8/8/7K w - - 0 1", 4);
  EXPECT_EQ(coord(a.best), "h1h2");
  EXPECT_EQ(the_position.ply[1].ntr, 1u);
  EXPECT_EQ(a.its.back().accepted, 1);
}

TEST(SearchTop, SplitPointsHandOutThePickersMovesInOrder) {
  anatest::analysis_mode mode;
  const char* fen = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";
  auto collect = [&](bool split) {
    EXPECT_TRUE(anatest::load_fen(fen));
    position* pos = &the_position;
    iteration_depth = 6;
    MTPLY = SSPLIT = GTM = 3;
    srchtest::prepare_node(pos, NT_PV);
    move_list_block& lb = pos->ply[1].lists;
    std::vector<std::pair<uint32_t, uint32_t>> out;
    int32_t budget = 0, e = 0;
    uint32_t pf = 0, ef = 0, nt = NT_PV;
    if (split) split_open(1, &lb, 0, -100, 100, split_node_vars{&budget, &e, &pf, &ef, &nt}, pos);
    for (;;) {
      const move_word m = split ? split_next_move(1, &lb, 0, -100, 100, pos) : next_move_top(&lb, 0, pos);
      if (m == 0) break;
      out.emplace_back(m, lb.pk.last_stage);
    }
    return out;
  };
  const auto plain = collect(false);
  const auto split = collect(true);
  ASSERT_GT(plain.size(), 20u);
  EXPECT_EQ(plain, split);
  EXPECT_EQ(split_table[0].adist_moves, uint32_t(split.size()));
  EXPECT_EQ(split_table[1].count, int32_t(split.size()));
  EXPECT_EQ(split_table[1].entries[0].state, SM_OWNER);
}

TEST(SearchTop, SplitTotalsNeverMoveTheWindowInOneProcess) {
  const anatest::analysis a =
      analyse("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4", 5);
  EXPECT_EQ(search_stats.imp_alfa, 0u);
  EXPECT_EQ(search_stats.imp_beta, 0u);
  EXPECT_EQ(search_stats.cut_beta, 0u);
  EXPECT_EQ(split_table[0].dist_moves, 0u);
  EXPECT_GT(search_stats.s_nodes, 0u);
  EXPECT_EQ(split_check(3), 0);
  EXPECT_EQ(ctl_split_abort, 0);
}

TEST(SearchTop, SplitResultsFoldIntoTheWindow) {
  anatest::analysis_mode mode;
  ASSERT_TRUE(anatest::load_fen("4k3/8/8/8/8/8/4P3/4K2R w K - 0 1"));
  position* pos = &the_position;
  iteration_depth = 5;
  MTPLY = SSPLIT = GTM = 2;
  srchtest::prepare_node(pos, NT_PV);
  move_list_block& lb = pos->ply[1].lists;
  int32_t budget = 0, e = 0;
  uint32_t pf = 0, ef = 0, nt = NT_PV;
  split_open(1, &lb, 0, -100, 100, split_node_vars{&budget, &e, &pf, &ef, &nt}, pos);
  split_point& r = split_table[1];
  ASSERT_GE(r.count, 2);
  // Moves are unique by their low 19 bits.
  for (int32_t i = 0; i < r.count; ++i)
    for (int32_t k = i + 1; k < r.count; ++k)
      EXPECT_NE(r.entries[i].move & 0x7ffff, r.entries[k].move & 0x7ffff);
  const move_word a = split_next_move(1, &lb, 0, -100, 100, pos);
  const move_word b = split_next_move(1, &lb, 0, -100, 100, pos);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  move_word best = 0;
  EXPECT_EQ(split_store_result(1, a, &best, 10, -100, 100, 0, 0, 0, "FirstPlace"), 10);
  EXPECT_EQ(best, a);
  // A score above beta counts as beta; the better move is the best move.
  EXPECT_EQ(split_store_result(1, b, &best, 300, -100, 100, 0, 0, 0, "SecondPlace"), 100);
  EXPECT_EQ(best, b);
  EXPECT_EQ(r.finished, 2);
  // An empty split point answers no total.
  r.count = 0;
  EXPECT_EQ(split_store_result(1, a, &best, 10, -100, 100, 0, 0, 0, "ThirdPlace"), -32767);
}

// Replays a root line on the game position: every move must be legal where
// it stands, and the line must end where the game does (mate or stalemate).
// Returns an empty text, or what is wrong with the line.
std::string stale_move_in(const std::vector<uint32_t>& line) {
  position* pos = &the_position;
  std::vector<move_word> made;
  std::string fault;
  for (const uint32_t w : line) {
    move_word legal[LEGAL_MOVES_MAX];
    const int n = legal_moves(pos, legal, LEGAL_MOVES_MAX);
    if (n == 0) {
      fault = "a word after the game ended: " + std::to_string(w);
      break;
    }
    const uint32_t k = move_kind_of(w);
    if (k == 0 || k > 60) break;  // an end marker
    bool found = false;
    for (int i = 0; i < n; ++i) found = found || (legal[i] & 0x7ffff) == (w & 0x7ffff);
    if (!found) {
      fault = "illegal move " + anatest::coord(w) + " after " + std::to_string(made.size()) + " moves";
      break;
    }
    make_table[k](w, pos);
    made.push_back(w);
  }
  while (!made.empty()) {
    unmake_table[move_kind_of(made.back())](made.back(), pos);
    made.pop_back();
  }
  return fault;
}

struct line_case {
  const char* fen;
  uint32_t depth;
  bool tables;
  size_t moves;  // at least these moves before the last line ends
  const char* why;
};

TEST(SearchTop, RootLinesHoldNoStaleOrPostMateMove) {
  const line_case cases[] = {
      // the reply ends in a table position at ply 3: the king already stands on e3
      {"8/8/8/4k3/8/8/3QK3/8 w - - 0 1", 5, true, 2, "tablebase score at ply 3"},
      // Qg7 mates at ply 5; nothing may follow it
      {"7k/8/4K3/8/8/8/8/1Q6 w - - 0 1", 4, false, 5, "mate inside the line"},
      {"r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4", 6, false, 2, "middle game"},
  };
  for (const line_case& c : cases) {
    if (c.tables) {
      ASSERT_GE(egtb_init(TARVISH_TEST_DATA_DIR "/gaviota", 4), 4) << "no tablebases";
    }
    const anatest::analysis a = analyse(c.fen, c.depth);
    egtb_enabled = 0;
    ASSERT_TRUE(anatest::load_fen(c.fen));
    for (size_t i = 0; i < a.lines.size(); ++i) {
      const std::string fault = stale_move_in(a.lines[i]);
      EXPECT_EQ(fault, "") << c.why << ", depth " << (FIRST_ITERATION_DEPTH + i);
    }
    // Ending the lines early is no cure: the moves before the end stay.
    ASSERT_FALSE(a.lines.empty());
    size_t moves = 0;
    for (const uint32_t w : a.lines.back()) {
      if (move_kind_of(w) == 0 || move_kind_of(w) > 60) break;
      ++moves;
    }
    EXPECT_GE(moves, c.moves) << c.why;
  }
}

// The time-extension state a root check reads and leaves.
struct ext_state {
  int small_done, big_count, big_thinking, big_pondering;
  bool operator==(const ext_state&) const = default;
};

std::ostream& operator<<(std::ostream& o, const ext_state& e) {
  return o << "{small " << e.small_done << ", big " << e.big_count << ", thinking " << e.big_thinking
           << ", pondering " << e.big_pondering << "}";
}

ext_state ext_now() {
  return {time_ext_small_done, time_ext_big_count, time_ext_big_thinking, time_ext_big_pondering};
}

struct time_case {
  const char* why;
  int32_t v;           // the first root move's score
  int32_t fall;        // below the previous iteration's score
  int32_t fall_older;  // below the score of the iteration before that
  uint32_t depth;
  uint32_t clock_cs;  // the engine's clock
  bool ending;
  bool pondering;
  int32_t reduce;  // time_extension_reduce
  ext_state before;
  uint32_t csec;   // csec_for_move before the check
  uint32_t after;  // and after it
  ext_state left;
  bool restarts;                     // the move's time starts again at the check
  bool recurs;                       // a second check in the same search acts again
  const char* log;                   // flow lines after the srchval line
  bool clocks_unknown = false;       // no "time" has come
  const char* second_log = nullptr;  // when set, a second check acts, with these lines
};

// The clock and time-extension state a time-check test changes, put back
// (and the extension counts cleared) however the test ends.
struct time_state_guard {
  const uint32_t depth = iteration_depth;
  const int known = ctl_clocks_known, pondering = ctl_pondering, thinking = ctl_thinking, speed = speed_index;
  const int32_t color = engine_color, reduce = time_extension_reduce;
  const uint32_t clock = clock_cs[0], csec = csec_for_move;
  const int64_t start = move_start_cs;
  ~time_state_guard() {
    iteration_depth = depth;
    ctl_clocks_known = known;
    ctl_pondering = pondering;
    ctl_thinking = thinking;
    speed_index = speed;
    engine_color = color;
    time_extension_reduce = reduce;
    clock_cs[0] = clock;
    csec_for_move = csec;
    move_start_cs = start;
    time_ext_small_done = time_ext_big_count = time_ext_big_thinking = time_ext_big_pondering = 0;
    neg_prevscore = neg_prevscore_older = 0;
  }
};

#define CSEC(n) "     csec_for_move=" #n "\n"
#define REDUCE(n) "     time_extension_reduce=" #n "\n"
#define BIG_THINKING "     Pogorszenie pozycji 12 (thinking) => ++czas\n"
#define SMALL_THINKING "     Pogorszenie pozycji 10 (thinking) => +czas\n"
#define BIG_PONDERING "     Pogorszenie pozycji 12 (pondering) => ++czas\n"
#define SMALL_PONDERING "     Pogorszenie pozycji 10 (pondering) => +czas\n"

TEST(SearchTop, RootTimeExtensionsOnAFallingScore) {
  // Time-extension states before and after a check.
  const ext_state none{0, 0, 0, 0}, small{1, 0, 0, 0}, big{1, 1, 1, 0};
  const ext_state two_big{0, 2, 0, 0}, third_big{1, 3, 1, 0}, three_big{0, 3, 0, 0},
      small_after_three{1, 3, 0, 0};
  const ext_state pondered{0, 0, 0, 1};
  const time_case cases[] = {
      {"big: three times, with 3 minutes left", 0, 130, 130, 12, 18000, false, false, 0, none, 1000, 3000,
       big, false, false, CSEC(1000) BIG_THINKING CSEC(3000)},
      {"small, but the score is too far from even", 350, 60, 60, 12, 30000, false, false, 0, none, 1000, 1000,
       none, false, false, ""},
      {"small: 1.75 times, with 5 minutes left", -250, 60, 60, 12, 30000, false, false, 0, none, 1000, 1750,
       small, false, false, CSEC(1000) SMALL_THINKING CSEC(1750)},
      {"small, but too shallow", -250, 60, 60, 10, 30000, false, false, 0, none, 1000, 1000, none, false,
       false, ""},
      {"in the ending the score may be further out", 450, 60, 60, 12, 30000, true, false, 0, none, 1000, 1750,
       small, false, false, CSEC(1000) SMALL_THINKING CSEC(1750)},
      // A reduce left by the time allocation replaces the small factor and
      // comes first in the big one, in whole centiseconds.
      {"small with a reduce: 1.16 times, not 1.75", -250, 60, 60, 12, 30000, false, false, 16, none, 1000,
       1160, small, false, false, CSEC(1000) REDUCE(16) SMALL_THINKING CSEC(1160)},
      {"big with a reduce: 1.16 times, then 1.7", 0, 130, 130, 12, 30000, false, false, 16, none, 1000, 1972,
       big, false, false, CSEC(1000) REDUCE(16) BIG_THINKING CSEC(1972)},
      {"big with a reduce: 1359 (not 1359.45) times 1.7", 0, 130, 130, 12, 30000, false, false, 35, none,
       1007, 2310, big, false, false, CSEC(1007) REDUCE(35) BIG_THINKING CSEC(2310)},
      // After a small extension in the same search the big one adds 1.7
      // times what is there, and the reduce is not applied again.
      {"big after a small one", 0, 130, 130, 12, 30000, false, false, 0, small, 1750, 2975, big, false, false,
       CSEC(1750) BIG_THINKING CSEC(2975)},
      {"big after a small one with a reduce", 0, 130, 130, 12, 30000, false, false, 16, small, 1160, 1972,
       big, false, false, CSEC(1160) BIG_THINKING CSEC(1972)},
      // At most three big extensions a turn, and only with over 2 minutes.
      {"the third big one of the turn", 0, 130, 130, 12, 18000, false, false, 0, two_big, 1000, 3000,
       third_big, false, false, CSEC(1000) BIG_THINKING CSEC(3000)},
      {"no fourth big one: a small one, with 5 minutes left", 0, 130, 130, 12, 30000, false, false, 0,
       three_big, 1000, 1750, small_after_three, false, false, CSEC(1000) SMALL_THINKING CSEC(1750)},
      {"no fourth big one, and 3 minutes are too few for a small one", 0, 130, 130, 12, 18000, false, false,
       0, three_big, 1000, 1000, three_big, false, false, ""},
      {"exactly 2 minutes left: no big one", 0, 130, 130, 12, 12000, false, false, 0, none, 1000, 1000, none,
       false, false, ""},
      {"a centisecond over 2 minutes: big", 0, 130, 130, 12, 12001, false, false, 0, none, 1000, 3000, big,
       false, false, CSEC(1000) BIG_THINKING CSEC(3000)},
      // A fall against the iteration before the last one counts for the
      // small extension only.
      {"a fall of 101 against the older score: small", 0, 20, 101, 12, 30000, false, false, 0, none, 1000,
       1750, small, false, false, CSEC(1000) SMALL_THINKING CSEC(1750)},
      {"a fall of 100 against the older score: nothing", 0, 20, 100, 12, 30000, false, false, 0, none, 1000,
       1000, none, false, false, ""},
      {"a fall of 200 against the older score: still small", 0, 20, 200, 12, 30000, false, false, 0, none,
       1000, 1750, small, false, false, CSEC(1000) SMALL_THINKING CSEC(1750)},
      // The big one needs -499..499; a fall over 120 lifts the small one's
      // score bound.
      {"v -600 falling 130: small, not big", -600, 130, 130, 12, 30000, false, false, 0, none, 1000, 1750,
       small, false, false, CSEC(1000) SMALL_THINKING CSEC(1750)},
      {"v 500 falling 130: small, not big", 500, 130, 130, 12, 30000, false, false, 0, none, 1000, 1750,
       small, false, false, CSEC(1000) SMALL_THINKING CSEC(1750)},
      {"v -499 falling 130: big", -499, 130, 130, 12, 30000, false, false, 0, none, 1000, 3000, big, false,
       false, CSEC(1000) BIG_THINKING CSEC(3000)},
      {"v -600 falling 120: the score bound holds", -600, 120, 120, 12, 30000, false, false, 0, none, 1000,
       1000, none, false, false, ""},
      {"depth 11 falling 130: small only", 0, 130, 130, 11, 30000, false, false, 0, none, 1000, 1750, small,
       false, false, CSEC(1000) SMALL_THINKING CSEC(1750)},
      // Pondering, the move's time starts again instead; the allotment, the
      // reduce and the count of the turn stay.
      {"pondering, big", 0, 130, 130, 12, 18000, false, true, 16, none, 1000, 1000, pondered, true, false,
       BIG_PONDERING},
      {"pondering, small: again at every check", -250, 60, 60, 12, 30000, false, true, 0, none, 1000, 1000,
       none, true, true, SMALL_PONDERING},
      // Pondering, a big extension ends the check even when the small one
      // would apply too; the next check, the big one spent, makes that.
      {"pondering, big with 5 minutes left: no small one at the same check", 0, 130, 130, 12, 30000, false,
       true, 0, none, 1000, 1000, pondered, true, false, BIG_PONDERING, false, SMALL_PONDERING},
      // Without the clock values neither extension is made.
      {"clocks not known: nothing", 0, 130, 130, 12, 30000, false, false, 0, none, 1000, 1000, none, false,
       false, "", true},
      // The edges of each bound.
      {"exactly 4 minutes left: no small one", -250, 60, 60, 12, 24000, false, false, 0, none, 1000, 1000,
       none, false, false, ""},
      {"a centisecond over 4 minutes: small", -250, 60, 60, 12, 24001, false, false, 0, none, 1000, 1750,
       small, false, false, CSEC(1000) SMALL_THINKING CSEC(1750)},
      {"in the ending v 499: small", 499, 60, 60, 12, 30000, true, false, 0, none, 1000, 1750, small, false,
       false, CSEC(1000) SMALL_THINKING CSEC(1750)},
      {"in the ending v -500: nothing", -500, 60, 60, 12, 30000, true, false, 0, none, 1000, 1000, none,
       false, false, ""},
      {"v 299: small", 299, 60, 60, 12, 30000, false, false, 0, none, 1000, 1750, small, false, false,
       CSEC(1000) SMALL_THINKING CSEC(1750)},
      {"v -300: nothing", -300, 60, 60, 12, 30000, false, false, 0, none, 1000, 1000, none, false, false, ""},
      {"a fall of 51: small", 0, 51, 51, 12, 30000, false, false, 0, none, 1000, 1750, small, false, false,
       CSEC(1000) SMALL_THINKING CSEC(1750)},
      {"a fall of 50: nothing", 0, 50, 50, 12, 30000, false, false, 0, none, 1000, 1000, none, false, false,
       ""},
      {"a fall of 121: big", 0, 121, 121, 12, 30000, false, false, 0, none, 1000, 3000, big, false, false,
       CSEC(1000) BIG_THINKING CSEC(3000)},
      {"a fall of 120: small, not big", 0, 120, 120, 12, 30000, false, false, 0, none, 1000, 1750, small,
       false, false, CSEC(1000) SMALL_THINKING CSEC(1750)},
      {"v 499 falling 130: big", 499, 130, 130, 12, 30000, false, false, 0, none, 1000, 3000, big, false,
       false, CSEC(1000) BIG_THINKING CSEC(3000)},
      {"v -600 falling 121: small, the score bound lifted", -600, 121, 121, 12, 30000, false, false, 0, none,
       1000, 1750, small, false, false, CSEC(1000) SMALL_THINKING CSEC(1750)},
  };
  srchtest::log_dir logs;
  ASSERT_TRUE(anatest::load_fen("4k3/8/8/8/8/8/4P3/4K2R w K - 0 1"));
  position* pos = &the_position;
  const uint32_t saved_flags = pos->pflg;
  time_state_guard time_state;
  size_t seen = 0;
  const auto new_flow = [&] {
    std::ifstream in(logs.path + "/flow.1", std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), {}};
    const std::string fresh = all.size() > seen ? all.substr(seen) : "";
    seen = all.size();
    return fresh;
  };
  new_flow();
  for (const time_case& c : cases) {
    SCOPED_TRACE(c.why);
    ctl_clocks_known = c.clocks_unknown ? 0 : 1;
    ctl_pondering = c.pondering;
    engine_color = 0;
    clock_cs[0] = c.clock_cs;
    time_extension_reduce = c.reduce;
    time_ext_small_done = c.before.small_done;
    time_ext_big_count = c.before.big_count;
    time_ext_big_thinking = c.before.big_thinking;
    time_ext_big_pondering = c.before.big_pondering;
    iteration_depth = c.depth;
    pos->pflg = c.ending ? (saved_flags | F_ending) : (saved_flags & ~uint32_t(F_ending));
    neg_prevscore = -(c.v + c.fall);
    neg_prevscore_older = -(c.v + c.fall_older);
    csec_for_move = c.csec;
    const std::string srchval = "     srchval=" + std::to_string(c.v) +
                                ",prevscore=" + std::to_string(c.v + c.fall) +
                                ",diff=" + std::to_string(-c.fall) + "\n";
    // Once per search unless the row says otherwise: the same fall at the
    // next iteration gives no more time.
    for (int check = 1; check <= 2; ++check) {
      SCOPED_TRACE(check == 1 ? "first check" : "second check");
      const bool acts = check == 1 || c.recurs || c.second_log;
      const char* log = check == 2 && c.second_log ? c.second_log : c.log;
      move_start_cs = -1;
      const int64_t from = clock_ms() / 10;
      root_time_check(c.v, pos);
      const int64_t to = clock_ms() / 10;
      EXPECT_EQ(csec_for_move, c.after);
      EXPECT_EQ(ext_now(), c.left);
      if (acts && c.restarts) {
        EXPECT_GE(move_start_cs, from);
        EXPECT_LE(move_start_cs, to);
      } else {
        EXPECT_EQ(move_start_cs, -1);
      }
      EXPECT_EQ(new_flow(), srchval + (acts ? log : ""));
      EXPECT_EQ(time_extension_reduce, c.reduce);
    }
  }
  pos->pflg = saved_flags;
}

// The clock of the search below: from the moment the first root move of a
// watched iteration has its score, it shows 15 s gone of a 10 s allotment.
bool clock_jumps = false;
int64_t clock_jumping_at_the_first_root_score() { return clock_jumps && the_position.root_move ? 15000 : 0; }

// The lines of the root time check in a stretch of the flow log.
std::string time_check_lines(const std::string& flow) {
  static const char* const kinds[] = {
      "     srchval=", "     csec_for_move=", "     time_extension_reduce=", "     Pogorszenie pozycji "};
  std::string kept;
  size_t at = 0;
  while (at < flow.size()) {
    size_t end = flow.find('\n', at);
    end = end == std::string::npos ? flow.size() : end + 1;
    const std::string line = flow.substr(at, end - at);
    for (const char* k : kinds)
      if (line.rfind(k, 0) == 0) kept += line;
    at = end;
  }
  return kept;
}

// Through whole iterations of the real root search: the check runs once in
// each, with the first root move's score, and before the second root move,
// so that an extension it makes already holds for the rest of the
// iteration. At depth 12 the previous iteration's score is taken as 300
// above what it was, so the first root move's score falls by about that.
TEST(SearchTop, TheTimeCheckFollowsTheFirstRootMoveOfEveryIteration) {
  anatest::analysis_mode mode;
  ASSERT_TRUE(anatest::load_fen("8/8/4k3/8/2p5/8/1P2K3/8 w - - 0 1"));
  position* pos = &the_position;
  time_state_guard time_state;
  speed_index = 0;  // the clock is read at every poll
  poll_clock(1);
  set_poll_clock_source(clock_jumping_at_the_first_root_score);
  clock_jumps = false;
  ctl_thinking = 1;
  ctl_clocks_known = 1;
  engine_color = 0;
  clock_cs[0] = 60000;  // 10 minutes
  csec_for_move = 1000;
  move_start_cs = 0;
  time_extension_reduce = 0;
  time_ext_big_count = 0;

  size_t seen = 0;
  const auto new_flow = [&] {
    std::ifstream in(mode.logs.path + "/flow.1", std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), {}};
    const std::string fresh = all.size() > seen ? all.substr(seen) : "";
    seen = all.size();
    return fresh;
  };
  new_flow();
  search_progress sp;
  search_progress_start(&sp);
  for (uint32_t j = FIRST_ITERATION_DEPTH; j <= 13; ++j) {
    SCOPED_TRACE("depth " + std::to_string(j));
    if (j == 12) {
      sp.last_score += 300;
      clock_jumps = true;
      pos->root_move = 0;  // the last iteration's mark is no score of this one
    }
    const int32_t prev = sp.last_score;
    clear_pvstack();
    iteration_result r{};
    run_iteration(j, &sp, &r, pos);
    ASSERT_NE(r.score, NO_SCORE) << "the iteration was stopped";
    // The first root move raises the root window's alpha, so it heads the
    // stack of root scores.
    ASSERT_GT(pvstack.sp, 0);
    const int32_t v = pvstack.pvelm[0].score;
    std::string expected = "     srchval=" + std::to_string(v) + ",prevscore=" + std::to_string(prev) +
                           ",diff=" + std::to_string(v - prev) + "\n";
    if (j == 12) {
      ASSERT_LT(v - prev, -120);
      ASSERT_LE(std::abs(v), 499);
      expected += CSEC(1000) BIG_THINKING CSEC(3000);
    }
    EXPECT_EQ(time_check_lines(new_flow()), expected);
    EXPECT_EQ(csec_for_move, j < 12 ? 1000u : 3000u);
  }
  clock_jumps = false;
  saved_pv_depth = 0;
}

#undef CSEC
#undef REDUCE
#undef BIG_THINKING
#undef SMALL_THINKING
#undef BIG_PONDERING
#undef SMALL_PONDERING

}  // namespace
