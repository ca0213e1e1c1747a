// Exchanges worked out by hand; values are White's balance in piece units
// (pawn 200, knight and bishop 600, rook 900, queen 1800).
#include <gtest/gtest.h>

#include "search/frame.h"
#include "tests/movegen/movegen_support.h"

using namespace mgtest;

namespace {

struct see_case {
  const char* name;
  const char* fen;
  const char* move;
  int value;
};

const see_case cases[] = {
    // 200, then pawn retakes: 0
    {"pawn takes a pawn defended by a pawn", "4k3/8/2p5/3p4/4P3/8/8/4K3 w - - 0 1", "e4d5", 0},
    {"queen takes a pawn defended by a knight", "4k3/8/2n5/8/3p4/8/8/3QK3 w - - 0 1", "d1d4", -1600},
    {"rook takes an undefended knight", "4k3/8/8/3n4/8/8/8/3RK3 w - - 0 1", "d1d5", 600},
    // 600, rook retakes -300: the lone rook loses the exchange
    {"rook takes a knight defended by a rook", "3rk3/8/8/3n4/8/8/3R4/4K3 w - - 0 1", "d2d5", -300},
    // 600, -300, then the doubled rook joins from behind: 600
    {"x-ray: the second rook joins on the file", "3rk3/8/8/3n4/8/8/3R4/3RK3 w - - 0 1", "d2d5", 600},
    // 200, queen retakes 0: Black takes back
    {"pawn takes a pawn defended by a queen", "3qk3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", "e4d5", 0},
    // 200, 0, then the queen behind the pawn takes the queen: Black stops at 200
    {"x-ray: a queen behind the pawn on the diagonal", "3qk3/8/8/3p4/4P3/5Q2/8/4K3 w - - 0 1", "e4d5", 200},
    // 600, pawn retakes -300, the pinned bishop may not take back off its line
    {"pinned defender of the side to move is skipped", "7k/8/8/p3b3/1n6/2B5/8/KR6 w - - 0 1", "b1b4", -300},
    // the same without the pin: 600, -300, bishop retakes -100
    {"unpinned defender takes back", "7k/8/8/p7/1n6/2B5/7b/KR6 w - - 0 1", "b1b4", -100},
    {"pinned mover leaving its line", "7k/8/8/p3b3/1n6/2B5/8/KR6 w - - 0 1", "c3b4", -3600},
    {"pinned mover stepping towards its king", "7k/8/8/p3b3/1n6/2B5/8/KR6 w - - 0 1", "c3b2", -3600},
    {"pinned mover taking its pinner", "7k/8/8/p3b3/1n6/2B5/8/KR6 w - - 0 1", "c3e5", 600},
    {"black pinned mover leaving its line", "kr6/8/2b5/1N6/P3B3/8/8/7K b - - 0 1", "c6b5", 3600},
    {"en passant counts as a move to an empty square", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 0},
    // the pawn on d5 is not counted; the pawn that lands on d6 is lost
    {"en passant onto a guarded square", "4k3/2p5/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", -200},
    {"king capture ignores defenders", "4k3/8/8/8/1b6/8/3p4/4K3 w - - 0 1", "e1d2", 200},
    // 200; the king may not take back while the bishop guards f7
    {"king does not retake a guarded piece", "6k1/5p2/8/8/2B5/5Q2/8/4K3 w - - 0 1", "f3f7", 200},
    {"king retakes an unguarded piece", "6k1/5p2/8/8/8/5Q2/8/4K3 w - - 0 1", "f3f7", -1600},
    {"knight promotion judged as a queen", "4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8n", 1600},
    // 900 + 1600, then the queen that landed is taken: 2500 - 1800
    {"promotion with capture, queen retaken", "r3k3/1P6/1n6/8/8/8/8/4K3 w - - 0 1", "b7a8q", 700},
    {"black rook takes an undefended knight", "4k3/8/8/3r4/8/8/3N4/7K b - - 0 1", "d5d2", -600},
    // 600 for Black, then the king takes the rook back
    {"black rook takes a knight the king guards", "4k3/8/8/3r4/8/8/3N4/4K3 b - - 0 1", "d5d2", 300},
    {"black promotion", "4k3/8/8/8/8/8/1p6/4K3 b - - 0 1", "b2b1q", -1600},
    {"quiet king move", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", "e1e2", 0},
    // Nothing guards the target: only a slider uncovered behind the mover replies.
    {"mover uncovers an enemy rook behind it", "4k3/8/8/8/3R4/8/7K/3r4 w - - 0 1", "d4d5", -900},
    {"an uncovered bishop cannot use the file", "4k3/8/8/8/3R4/8/7K/3b4 w - - 0 1", "d4d5", 0},
    {"mover uncovers an enemy queen on the diagonal", "4k3/8/8/8/8/2B5/7K/q7 w - - 0 1", "c3d4", -600},
    {"black mover uncovers a white queen", "Q7/7k/2b5/8/8/8/8/4K3 b - - 0 1", "c6d5", 600},
    {"an own rook behind the mover changes nothing", "4k3/8/8/8/3R4/8/7K/3R4 w - - 0 1", "d4d5", 0},
    {"castling word", "4k3/8/8/8/8/8/8/4K2R w K - 0 1", "O-O", 0},
};

class Exchange : public ::testing::TestWithParam<see_case> {};

TEST_P(Exchange, HandValue) {
  const see_case& c = GetParam();
  position* pos = setup_node(c.fen);
  const move_word m = word_of(pos, c.move);
  ASSERT_NE(m, 0u) << c.move;
  EXPECT_EQ(see(m, pos), c.value);
}

INSTANTIATE_TEST_SUITE_P(Table, Exchange, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<see_case>& i) {
                           std::string n;
                           for (const char* p = i.param.name; *p; ++p) n += std::isalnum(*p) ? *p : '_';
                           return n;
                         });

TEST(Exchange, NullMoveIsWorthNothing) {
  position* pos = setup_node("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  EXPECT_EQ(see(make_move_word(NULL_MOVE, 0, 0, WHT), pos), 0);
}

// Counted on every call, also those that end at once.
TEST(Exchange, CountsItsCalls) {
  position* pos = setup_node("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  const uint32_t before = search_stats.see_calls;
  see(word_of(pos, "e1e2"), pos);
  see(make_move_word(NULL_MOVE, 0, 0, WHT), pos);
  EXPECT_EQ(search_stats.see_calls, before + 2);
}

TEST(Exchange, LeavesThePositionAlone) {
  position* pos = setup_node("3rk3/8/8/3n4/8/8/3R4/3RK3 w - - 0 1");
  static position before;
  before = *pos;
  see(word_of(pos, "d2d5"), pos);
  EXPECT_EQ(std::memcmp(&before, pos, sizeof before), 0);
}

}  // namespace
