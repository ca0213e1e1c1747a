// Leaf counts of published positions: the whole move machinery at once.
#include <gtest/gtest.h>

#include "movegen/perft.h"
#include "tests/support/fixtures.h"

namespace {

// Runs fixed positions through perft and compares the leaf totals with known numbers, first in
// bulk mode and then, for a smaller table, in checking mode against the bulk result. A wrong total
// shows that some move was missed, invented or badly undone, but not which one; the checking mode
// adds a fault record that names the move and the position. The remaining tests cover what
// surrounds the count: the split by root move, the depth limits, the refusal of impossible
// positions and the FEN writer used for reports.
struct perft_case {
  const char* name;
  const char* fen;
  int depth;
  // 0 means that no count is known for this depth. The plain table test then skips the case, while
  // the checked test still compares its two modes with each other.
  uint64_t leaves;
};

constexpr const char* KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
constexpr const char* POS3 = "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1";
constexpr const char* POS4 = "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1";
// POS4 with the ranks flipped and the colours exchanged. Its counts must equal those of POS4, 9467
// at depth 3 and 422333 at depth 4, so a difference points to code that treats the two sides
// unequally.
constexpr const char* POS4_MIRROR = "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1";
constexpr const char* POS5 = "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8";
constexpr const char* POS6 = "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10";

// Published depths that run in well under a second each.
const perft_case standard_cases[] = {
    {"start1", START_FEN, 1, 20},
    {"start2", START_FEN, 2, 400},
    {"start3", START_FEN, 3, 8902},
    {"start4", START_FEN, 4, 197281},
    {"kiwipete1", KIWIPETE, 1, 48},
    {"kiwipete2", KIWIPETE, 2, 2039},
    {"kiwipete3", KIWIPETE, 3, 97862},
    {"kiwipete4", KIWIPETE, 4, 4085603},
    {"pos3_1", POS3, 1, 14},
    {"pos3_2", POS3, 2, 191},
    {"pos3_3", POS3, 3, 2812},
    {"pos3_4", POS3, 4, 43238},
    {"pos3_5", POS3, 5, 674624},
    {"pos4_1", POS4, 1, 6},
    {"pos4_2", POS4, 2, 264},
    {"pos4_3", POS4, 3, 9467},
    {"pos4_4", POS4, 4, 422333},
    {"pos4m_3", POS4_MIRROR, 3, 9467},
    {"pos4m_4", POS4_MIRROR, 4, 422333},
    {"pos5_1", POS5, 1, 44},
    {"pos5_2", POS5, 2, 1486},
    {"pos5_3", POS5, 3, 62379},
    {"pos5_4", POS5, 4, 2103487},
    {"pos6_1", POS6, 1, 46},
    {"pos6_2", POS6, 2, 2079},
    {"pos6_3", POS6, 3, 89890},
    // En passant, castling and promotion traps.
    {"ep_on_rank_with_rook", "3k4/3p4/8/K1P4r/8/8/8/8 b - - 0 1", 6, 1134888},
    {"short_castle_checks", "5k2/8/8/8/8/8/8/4K2R w K - 0 1", 6, 661072},
    {"long_castle_checks", "3k4/8/8/8/8/8/8/R3K3 w Q - 0 1", 6, 803711},
    {"double_check", "8/8/2k5/5q2/5n2/8/5K2/8 b - - 0 1", 4, 23527},
    {"promote_out_of_check", "8/8/1P2K3/8/2n5/1q6/8/5k2 b - - 0 1", 5, 1004658},
    {"promote_to_check", "4k3/1P6/8/8/8/8/K7/8 w - - 0 1", 6, 217342},
    {"underpromote_to_check", "8/P1k5/K7/8/8/8/8/8 w - - 0 1", 6, 92683},
    {"self_stalemate", "K1k5/8/P7/8/8/8/8/8 w - - 0 1", 6, 2217},
    {"ep_discovers_check6", "8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1", 6, 1440467},
    {"ep_bishop_a2", "8/8/4k3/8/2p5/8/B2P2K1/8 w - - 0 1", 6, 1015133},
    {"castle_rights", "r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq - 0 1", 4, 1274206},
    {"castle_prevented", "r3k2r/8/3Q4/8/8/5q2/8/R3K2R b KQkq - 0 1", 4, 1720476},
    {"promote_out_of_check6", "2K2r2/4P3/8/8/8/8/8/3k4 w - - 0 1", 6, 3821001},
    {"stalemate_and_mate", "8/k1P5/8/1K6/8/8/8/8 w - - 0 1", 7, 567584},
};

// Holds no state of its own and exists only to carry the parameter; each case sets up its position
// afresh.
class PerftTable : public ::testing::TestWithParam<perft_case> {};

TEST_P(PerftTable, PublishedCount) {
  const perft_case& c = GetParam();
  if (c.leaves == 0) GTEST_SKIP() << "no published count at this depth";
  position* pos = setup_fen(c.fen);
  // A null result means that the position can be searched. The assertion ends the case here, so an
  // unusable position is not reported as a wrong count.
  ASSERT_EQ(perft_unplayable(pos), nullptr);
  EXPECT_EQ(perft(pos, c.depth, PERFT_BULK, nullptr), c.leaves) << c.fen << " depth " << c.depth;
}

// The case name becomes part of the test name, so it must be unique within its table and use only
// letters, digits and underscores. Both tables may share a name because they belong to different
// suites.
INSTANTIATE_TEST_SUITE_P(Published, PerftTable, ::testing::ValuesIn(standard_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same positions with every make and unmake checked and every leaf made.
const perft_case checked_cases[] = {
    {"start3", START_FEN, 3, 8902},
    {"kiwipete3", KIWIPETE, 3, 97862},
    {"pos3_4", POS3, 4, 43238},
    {"pos4_3", POS4, 3, 9467},
    {"pos4m_3", POS4_MIRROR, 3, 9467},
    {"pos5_2", POS5, 2, 1486},
    {"pos6_2", POS6, 2, 2079},
    {"underpromote_to_check", "8/P1k5/K7/8/8/8/8/8 w - - 0 1", 4, 0},
};

class PerftChecked : public ::testing::TestWithParam<perft_case> {};

// The bulk count serves as the reference for the checked run, so the comparison works even for a
// case with leaves 0, such as underpromote_to_check at depth 4. Both runs use the same position
// object, so the first must leave it as it found it.
TEST_P(PerftChecked, InvariantsHoldAndCountsAgree) {
  const perft_case& c = GetParam();
  position* pos = setup_fen(c.fen);
  const uint64_t bulk = perft(pos, c.depth, PERFT_BULK, nullptr);
  if (c.leaves) {
    EXPECT_EQ(bulk, c.leaves);
  }
  // Starts zeroed, so found stays false when perft has nothing to report.
  perft_fault fault{};
  EXPECT_EQ(perft(pos, c.depth, PERFT_CHECK, &fault), bulk);
  EXPECT_FALSE(fault.found) << fault.stage << " of " << fault.move << " in " << fault.fen << ": " << fault.what;
}

INSTANTIATE_TEST_SUITE_P(Published, PerftChecked, ::testing::ValuesIn(checked_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PerftDivide, RootCountsSumToTheTotal) {
  position* pos = setup_fen(KIWIPETE);
  struct tally {
    int moves;
    uint64_t sum;
  } t{0, 0};
  // The lambda captures nothing and receives its tally through the void pointer. It runs once for
  // each root move: 48 calls whose reply counts add up to 2039, the same total that perft_divide
  // returns.
  const uint64_t total = perft_divide(
      pos, 2, PERFT_BULK, nullptr,
      [](move_word, uint64_t leaves, void* ctx) {
        auto* p = static_cast<tally*>(ctx);
        ++p->moves;
        p->sum += leaves;
      },
      &t);
  EXPECT_EQ(t.moves, 48);
  EXPECT_EQ(t.sum, 2039u);
  EXPECT_EQ(total, 2039u);
}

// At depth 0 the position itself is the single leaf. A depth above the limit gives 0, which a
// caller cannot tell from the true count of a position without moves, so the depth has to be
// checked beforehand.
TEST(PerftDepth, ZeroIsOneLeafAndTheBoundIsRefused) {
  position* pos = setup_fen(START_FEN);
  EXPECT_EQ(perft(pos, 0, PERFT_BULK, nullptr), 1u);
  EXPECT_EQ(perft(pos, PERFT_MAX_DEPTH + 1, PERFT_BULK, nullptr), 0u);
}

// The rook on e1 attacks the king on e8 along the open file. With White to move the king could
// simply be taken, so the position is refused; with Black to move it is an ordinary check.
TEST(PerftPosition, RefusesASideNotToMoveInCheck) {
  // Black's king is attacked with White to move.
  position* pos = setup_fen("4k3/8/8/8/8/8/8/4RK2 w - - 0 1");
  EXPECT_NE(perft_unplayable(pos), nullptr);
  pos = setup_fen("4k3/8/8/8/8/8/8/4RK2 b - - 0 1");
  EXPECT_EQ(perft_unplayable(pos), nullptr);
}

// Text read in must come out unchanged. The second position has all four rooks at home but only
// the rights K and q, so the writer must follow the stored rights and not the placement of the
// pieces.
TEST(PerftFen, WritesCastlingAndEnPassant) {
  char out[128];
  position* pos = setup_fen("rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
  EXPECT_STREQ(perft_fen(pos, out, sizeof out), "rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
  pos = setup_fen("r3k2r/8/8/8/8/8/8/R3K2R w Kq - 0 1");
  EXPECT_STREQ(perft_fen(pos, out, sizeof out), "r3k2r/8/8/8/8/8/8/R3K2R w Kq - 0 1");
}

}  // namespace
