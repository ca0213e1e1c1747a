#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "tests/search/search_fixture.h"

using namespace srchtest;

namespace {

constexpr int32_t FULL = 32000;

// Full evaluation of the position reached by the moves, for the side to move
// there, with the phase tables of the test's root (as the search sees it).
int32_t eval_after(position* pos, std::initializer_list<std::pair<const char*, const char*>> line) {
  std::vector<move_word> made;
  for (const auto& [from, to] : line) {
    const move_word m = mv(pos, from, to);
    make_table[move_kind_of(m)](m, pos);
    made.push_back(m);
  }
  ply_state& ps = pos->ply[pos->crntply];
  ps.btbat.ready = 0;
  ps.lists.pk.remaining = 0;
  update_game_phase(pos);
  const int32_t v = evaluate(-FULL, FULL, pos);
  for (size_t i = made.size(); i-- > 0;) unmake_table[move_kind_of(made[i])](made[i], pos);
  return v;
}

int32_t qsearch(position* pos, int32_t alpha, int32_t beta) { return Quiescence(alpha, beta, 0, NT_PV, 1, pos); }

TEST(Quiescence, MatedSideScoresTheMateOfItsPly) {
  position* pos = search_setup("R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", 4);
  EXPECT_EQ(qsearch(pos, -FULL, FULL), mated_score(1));
  EXPECT_EQ(search_stats.qsce_leaves, 1u);
}

TEST(Quiescence, StandPatAboveBetaIsReturnedAsItIs) {
  position* pos = search_setup(START_FEN, 4);
  const int32_t stand = eval_after(pos, {});
  reset_search_stats();
  const int32_t v = qsearch(pos, stand - 12, stand - 10);
  EXPECT_EQ(v, stand);
  EXPECT_EQ(search_stats.cut_qsce, 1u);
  EXPECT_EQ(search_stats.qsce_leaves, 1u);
}

TEST(Quiescence, NothingToCaptureReturnsTheStaticScoreBelowAlpha) {
  position* pos = search_setup(START_FEN, 4);
  const int32_t stand = eval_after(pos, {});
  EXPECT_EQ(qsearch(pos, stand + 100, stand + 102), stand);
  EXPECT_EQ(search_stats.qsce_move_tries, 0u);
}

struct tactic {
  const char* name;
  const char* fen;
  std::initializer_list<std::pair<const char*, const char*>> line;  // the resolving captures
};

TEST(Quiescence, ResolvesCapturesToTheQuietEnd) {
  const tactic cases[] = {
      // Rxd8 Kxd8: the rook is lost, the queen is won.
      {"rook takes a defended queen", "3qk3/pp6/8/8/8/8/PP6/3RK3 w - - 0 1", {{"d1", "d8"}, {"e8", "d8"}}},
      // exd5 exd5: a pawn for a knight.
      {"pawn takes a knight, pawn retakes", "4k3/p7/4p3/3n4/4P3/8/P7/4K3 w - - 0 1", {{"e4", "d5"}, {"e6", "d5"}}},
      // Nxe5 alone: nothing guards the pawn, and the reply has nothing to take.
      {"free pawn", "4k3/p7/8/4p3/8/5N2/P7/4K3 w - - 0 1", {{"f3", "e5"}}},
      // Black: Rxb2, and after Rxb2 the white rook is gone: only Rxb2 stands.
      {"black wins a pawn", "1r2k3/8/8/8/8/8/1P6/4K3 b - - 0 1", {{"b8", "b2"}}},
  };
  for (const tactic& c : cases) {
    position* pos = search_setup(c.fen, 4);
    const int32_t stand = eval_after(pos, {});
    const int32_t end = eval_after(pos, c.line);
    const int32_t expected = c.line.size() % 2 ? -end : end;
    EXPECT_GT(expected, stand) << c.name << ": the captures must pay";
    EXPECT_EQ(qsearch(pos, -FULL, FULL), expected) << c.name;
    EXPECT_EQ(pos->crntply, 1u) << c.name;
  }
}

TEST(Quiescence, LosingCaptureIsNotTriedAndTheStandPatHolds) {
  // Qxd5 loses the queen to Qxd5: the picker drops it unseen.
  position* pos = search_setup("3qk3/8/8/3p4/8/8/8/3QK3 w - - 0 1", 4);
  const int32_t stand = eval_after(pos, {});
  EXPECT_EQ(qsearch(pos, -FULL, FULL), stand);
  EXPECT_EQ(search_stats.fut_qsce_moves, 1u);
}

TEST(Quiescence, AfterAnEvasionTheStandPatCountsOnlyWhenPassingIsSafe) {
  // White's queen stands en prise to the c6 knight: passing loses it.
  position* pos = search_setup("6k1/8/2n5/8/3Q4/8/8/6K1 w - - 0 1", 4);
  const int32_t stand = eval_after(pos, {});
  ASSERT_GT(stand, 600);
  // A window just below the static score, where the evaluation is exact.
  const int32_t alpha = stand - 102, beta = stand - 100;
  pos->crntply = 2;  // as the reply to a check searched by search_mid
  pos->ply[1].incheck = 1;
  pos->ply[1].node_kind = 1;
  lps = LPS_START;
  EXPECT_EQ(qsearch(pos, alpha, beta), alpha);

  pos->ply[1].node_kind = 0;  // after search_top the stand pat is trusted
  lps = LPS_START;
  EXPECT_EQ(qsearch(pos, alpha, beta), stand);
  pos->ply[1].incheck = 0;
}

TEST(Quiescence, InCheckAtTheDepthLimitIsNoMate) {
  log_dir logs;
  position* pos = search_setup("R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", 4);
  max_ply = 0;
  EXPECT_EQ(qsearch(pos, -500, 500), -500);
  EXPECT_NE(logs.err_log().find("Warning: Quiescence() - przekroczenie glebokosci.\n"), std::string::npos);
  max_ply = 35;
}

TEST(Quiescence, TheLineNeverGrowsPastTheLastMakeablePly) {
  max_ply = 35;
  EXPECT_EQ(quiescence_move_limit(0), 35);
  EXPECT_EQ(quiescence_move_limit(5 * 128), 40);
  EXPECT_EQ(quiescence_move_limit(40 * 128), int32_t(MAX_MAKE_PLY));

  // A free pawn to take, at the last ply a move may be made from and one
  // beyond it, with a budget that would allow many more plies.
  const char* fen = "4k3/p7/8/4p3/8/5N2/P7/4K3 w - - 0 1";
  for (uint32_t ply : {MAX_MAKE_PLY, MAX_MAKE_PLY + 1}) {
    position* pos = search_setup(fen, 4);
    const int32_t stand = eval_after(pos, {});
    pos->crntply = ply;
    const int32_t v = Quiescence(-FULL, FULL, 40 * 128, NT_SCOUT, 1, pos);
    EXPECT_EQ(pos->crntply, ply);
    if (ply == MAX_MAKE_PLY)
      EXPECT_GT(v, stand) << "the pawn is taken";
    else
      EXPECT_EQ(v, stand) << "no move from beyond the last makeable ply";
  }

  // Nor does the test whether passing loses make a move from there.
  position* pos = search_setup("6k1/8/2n5/8/3Q4/8/8/6K1 w - - 0 1", 4);
  const int32_t stand = eval_after(pos, {});
  const uint32_t ply = MAX_MAKE_PLY + 1;
  pos->crntply = ply;
  pos->ply[ply - 1].incheck = 1;
  pos->ply[ply - 1].node_kind = 1;
  lps = LPS_START;
  EXPECT_EQ(Quiescence(stand - 102, stand - 100, 0, NT_SCOUT, 1, pos), stand);
  EXPECT_EQ(pos->crntply, ply);
  pos->ply[ply - 1].incheck = 0;
}

TEST(Quiescence, DrawnPositionsScoreZero) {
  position* pos = search_setup("3qk3/pp6/8/8/8/8/PP6/3RK3 w - - 0 1", 4);
  pos->fifty_count = 100;
  EXPECT_EQ(qsearch(pos, -FULL, FULL), 0);
  pos->fifty_count = 0;
  pos->pflg |= F_rep_draw;
  EXPECT_EQ(qsearch(pos, -FULL, FULL), 0);
  EXPECT_EQ(search_stats.qsce_nodes, 0u);
}

// Maps that an earlier node at the same ply left behind: they say nothing
// about the position now standing there.
void leave_stale_maps(position* pos) {
  ply_state& ps = pos->ply[pos->crntply];
  std::memset(&ps.TrgtK, 0, sizeof ps.TrgtK);
  std::memset(&ps.btbat, 0, sizeof ps.btbat);
  ps.TrgtK.ready = ps.btbat.ready = 1;
}

TEST(Quiescence, TheFiftyMoveDrawComesAtAHundredPliesAndMateBeforeIt) {
  // A queen down: scored as it stands one ply before the count runs out.
  position* pos = search_setup("3qk3/pp6/8/8/8/8/PP6/4K3 w - - 0 1", 4);
  pos->fifty_count = 99;
  EXPECT_LT(qsearch(pos, -FULL, FULL), -1000);

  for (bool stale : {false, true}) {
    pos = search_setup("R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", 4);
    pos->fifty_count = 100;
    if (stale) leave_stale_maps(pos);
    EXPECT_EQ(qsearch(pos, -FULL, FULL), mated_score(1)) << stale;
    // Kh7 answers the check: the draw stands, and nothing is searched.
    pos = search_setup("R5k1/5pp1/8/8/8/8/8/6K1 b - - 0 1", 4);
    pos->fifty_count = 100;
    if (stale) leave_stale_maps(pos);
    EXPECT_EQ(qsearch(pos, -FULL, FULL), 0) << stale;
    EXPECT_EQ(search_stats.qsce_nodes, 0u) << stale;
  }
}

}  // namespace
