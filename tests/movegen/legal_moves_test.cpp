// The legal moves of tricky positions: the engine's captures, evasions and
// legality tests (with a stand-in for the quiet generator) against an
// independent mailbox generator, plus hand-checked counts and moves.
#include <gtest/gtest.h>

#include "tests/movegen/movegen_support.h"

using namespace mgtest;

namespace {

// One position with what is known about its legal moves. The name also becomes the test's name, so
// it must stay unique once spaces and punctuation have turned into underscores.
struct legal_case {
  const char* name;
  const char* fen;
  int count;            // by hand or published; -1: only compare with the reference
  const char* present;  // space-separated moves that must be listed
  const char* absent;   // moves that must not be
};

// Counts can be checked by hand. For the pinned rook on e2, five moves on the file up to e7 and
// four king steps make 9; for castling both ways, 10 and 9 rook moves, five king steps and two
// castlings make 26. A row with -1 still gets the full comparison with the reference generator.
const legal_case cases[] = {
    {"start", START_FEN, 20, "e2e4 g1f3", "e1g1"},
    {"pinned rook moves on its file only", "4k3/4r3/8/8/8/8/4R3/4K3 w - - 0 1", 9, "e2e7 e2e3", "e2d2"},
    {"pinned knight never moves", "4k3/8/8/8/1b6/8/3N4/4K3 w - - 0 1", 4, "e1d1", "d2b3 d2f3"},
    {"pinned bishop takes its pinner", "4k3/8/8/8/8/2b5/3B4/4K3 w - - 0 1", 5, "d2c3", "d2e3"},
    {"pinned pawn pushes on the file", "4k3/4r3/8/8/8/8/4P3/4K3 w - - 0 1", 6, "e2e3 e2e4", ""},
    {"pinned pawn takes the diagonal pinner", "4k3/8/8/8/8/5b2/4P3/3K4 w - - 0 1", 5, "e2f3", "e2e3 e2e4"},
    {"en passant would bare the king on the rank", "8/8/8/KPp4r/8/8/8/7k w - c6 0 1", -1, "b5b6", "b5c6"},
    {"en passant with a knight still shielding", "8/8/8/KPpN3r/8/8/8/7k w - c6 0 1", -1, "b5c6", ""},
    {"black en passant on the rank", "8/8/8/8/k2Pp2Q/8/8/7K b - d3 0 1", 6, "", "e4d3"},
    {"en passant along a bishop diagonal", "8/8/8/2k5/3Pp3/8/8/6BK b - d3 0 1", -1, "", "e4d3"},
    {"en passant removes the checking pawn", "8/8/8/2k5/3Pp3/8/8/7K b - d3 0 1", -1, "e4d3 c5d4", ""},
    {"double check: king moves only", "4r1k1/8/8/8/8/5n2/6B1/4K3 w - - 0 1", 3, "e1d1 e1f2 e1f1",
     "g2f3 e1e2 e1d2"},
    {"castling both ways", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 26, "e1g1 e1c1", ""},
    {"castling through an attacked square", "4kr2/8/8/8/8/8/8/R3K2R w KQ - 0 1", -1, "e1c1", "e1g1"},
    {"no castling out of check", "4k3/4r3/8/8/8/8/8/R3K2R w KQ - 0 1", 4, "e1d1 e1f2", "e1g1 e1c1"},
    {"an attacked b1 does not stop the long castling", "1r2k3/8/8/8/8/8/8/R3K3 w Q - 0 1", -1, "e1c1", ""},
    {"transit squares attacked by a pawn", "4k3/8/8/8/8/8/4p3/R3K2R w KQ - 0 1", -1, "e1e2", "e1g1 e1c1"},
    {"transit square attacked by the king", "8/8/8/8/8/8/6k1/R3K2R w KQ - 0 1", -1, "e1c1", "e1g1"},
    {"promotions with and without capture", "r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", 13, "b7b8q b7b8n b7a8r b7a8b",
     ""},
    {"under-promotion answers a check", "r6K/1P6/8/8/8/8/8/k7 w - - 0 1", 10, "b7b8n b7b8r b7a8n b7a8b h8g7",
     "h8g8"},
    {"black under-promotes out of check", "8/8/8/8/8/4K3/6p1/k6R b - - 0 1", 10, "g2h1n g2h1r g2h1b g2g1n",
     "a1b1"},
    {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 48, "e1g1 e1c1 d5e6",
     ""},
    {"perft position 3", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 14, "", ""},
    {"perft position 4", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 6, "", ""},
    {"perft position 5", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 44, "d7c8q d7c8n", ""},
    {"perft position 6", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 46, "",
     ""},
    {"218 moves: more than the old lists held", "R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1", 218,
     "", ""},
    {"black to move, king in a rook check", "4k3/8/8/8/8/8/8/4RK2 b - - 0 1", 4, "e8d7 e8f7", "e8e7"},
};

// Splits a list at spaces. The terminating zero is handled like a space so that the last word is
// flushed before the loop ends; repeated spaces add nothing, and an empty list gives no words,
// which makes the present or absent check pass without a test.
std::vector<std::string> words(const char* list) {
  std::vector<std::string> out;
  std::string cur;
  for (const char* p = list;; ++p) {
    if (*p == ' ' || *p == '\0') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
      if (!*p) break;
    } else {
      cur += *p;
    }
  }
  return out;
}

// Needs no state of its own: each test sets up its position from the row.
class LegalMoves : public ::testing::TestWithParam<legal_case> {};

// Compares the position three ways: the engine's parts against the reference, both against the
// hand-made facts, then the shared lister against the same reference. The reference alone could
// share a misunderstanding of the rules with the engine; the counts and named moves guard against
// that.
TEST_P(LegalMoves, MatchReferenceAndHandCounts) {
  const legal_case& c = GetParam();
  position* pos = setup_fen(c.fen);
  const std::vector<move_word> ms = engine_legal_moves(pos);
  // Turning the moves into a set would hide a move generated twice, so the sizes are compared
  // before the contents.
  const std::set<std::string> got = coords(ms);
  EXPECT_EQ(got.size(), ms.size()) << "a move is listed twice";
  EXPECT_EQ(got, reference_legal(pos));
  if (c.count >= 0) {
    EXPECT_EQ(int(ms.size()), c.count);
  }
  for (const std::string& m : words(c.present)) EXPECT_TRUE(got.count(m)) << m;
  for (const std::string& m : words(c.absent)) EXPECT_FALSE(got.count(m)) << m;
  // The lister the search, the bench and perft share, with the real quiet
  // generator; without room it still counts them all.
  move_word listed[LEGAL_MOVES_MAX];
  // The position is not set up again, so these comparisons also depend on the earlier calls
  // leaving it as they found it.
  const int n = legal_moves(pos, listed, LEGAL_MOVES_MAX);
  EXPECT_EQ(coords(std::vector<move_word>(listed, listed + n)), reference_legal(pos));
  // With a null array and room for none, the return value must still be the full count; callers
  // may use that to count without storing.
  EXPECT_EQ(legal_moves(pos, nullptr, 0), n);
}

// The framework accepts only letters, digits and underscores in a generated name, so every other
// character is replaced: "perft position 3" becomes perft_position_3.
INSTANTIATE_TEST_SUITE_P(Table, LegalMoves, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<legal_case>& i) {
                           std::string n;
                           for (const char* p = i.param.name; *p; ++p) n += std::isalnum(*p) ? *p : '_';
                           return n;
                         });

// Inside the search the evasion list stays lean: the queen only.
TEST(Evasions, UnderPromotionsOnlyWhenAsked) {
  // The pawn can answer the check on a8 or b8. Compared as a set, because this test is about which
  // moves are offered and not their order.
  position* pos = setup_node("r6K/1P6/8/8/8/8/8/k7 w - - 0 1");
  gen_evasions(0, pos);
  const move_list_block& lb = node(pos).lists;
  std::set<std::string> got;
  for (int i = 0; i < lb.cntCP1; ++i) got.insert(coord(entry_move(lb.CP1[i])));
  EXPECT_EQ(got, (std::set<std::string>{"b7a8q", "b7b8q", "h8g7", "h8h7"}));
}

// With them on, every under-promotion sorts behind every other answer, so the
// order of the moves the search knows does not change.
TEST(Evasions, UnderPromotionsComeLast) {
  position* pos = setup_node("r6K/1P6/8/8/8/8/8/k7 w - - 0 1");
  gen_evasions(1, pos);
  const move_list_block& lb = node(pos).lists;
  // Four answers as before, plus rook, bishop and knight on each of the two promotion squares: 4 +
  // 2 * 3 = 10. It is an assertion because the loops below read ten entries.
  ASSERT_EQ(lb.cntCP1, 10);
  // The answers known to the search have nonzero keys, even the losing queen promotion with 63.
  // That is what keeps them ahead of the under-promotions, whose key is 0.
  for (int i = 0; i < 4; ++i) EXPECT_NE(move_ordkey(entry_move(lb.CP1[i])), 0u) << i;
  for (int i = 4; i < 10; ++i) {
    const move_word m = entry_move(lb.CP1[i]);
    EXPECT_EQ(move_ordkey(m), 0u);
    EXPECT_NE(kind_promoted_class[move_kind_of(m)], QUEEN);
  }
}

}  // namespace
