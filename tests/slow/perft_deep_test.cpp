// Deep published counts: minutes, not seconds.
#include <gtest/gtest.h>

#include "movegen/perft.h"
#include "tests/support/fixtures.h"

namespace {

// Sets each listed position up on the engine's one live position, counts the leaves of its legal
// move tree to a fixed depth and compares the total with a known number. The table drives one
// parameterised test in bulk mode; a separate test walks a shallower tree with checking on and
// also expects no fault.
struct perft_case {
  const char* name;
  const char* fen;
  int depth;
  uint64_t leaves;
};

// pos4m_5 is pos4_5 with the board flipped and the colours swapped, so both must give 15833292; a
// difference between them points at code that treats one side differently.
const perft_case deep_cases[] = {
    {"start5", START_FEN, 5, 4865609},
    {"start6", START_FEN, 6, 119060324},
    {"kiwipete5", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5, 193690690},
    {"pos3_6", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 6, 11030083},
    {"pos3_7", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 7, 178633661},
    {"pos4_5", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 5, 15833292},
    {"pos4m_5", "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", 5, 15833292},
    {"pos5_5", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 5, 89941194},
    {"pos6_4", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 4, 3894594},
    {"pos6_5", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 5, 164075551},
};

class PerftDeep : public ::testing::TestWithParam<perft_case> {};

TEST_P(PerftDeep, PublishedCount) {
  const perft_case& c = GetParam();
  position* pos = setup_fen(c.fen);
  EXPECT_EQ(perft(pos, c.depth, PERFT_BULK, nullptr), c.leaves) << c.fen << " depth " << c.depth;
}

// The row's name ends the test's name, as in Published/PerftDeep.PublishedCount/start5, so names
// must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Published, PerftDeep, ::testing::ValuesIn(deep_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// One deeper checked run, every leaf made.
TEST(PerftDeepChecked, KiwipeteFourWithEveryMoveChecked) {
  position* pos = setup_fen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  perft_fault fault{};
  EXPECT_EQ(perft(pos, 4, PERFT_CHECK, &fault), 4085603u);
  EXPECT_FALSE(fault.found) << fault.stage << " of " << fault.move << " in " << fault.fen << ": " << fault.what;
}

}  // namespace
