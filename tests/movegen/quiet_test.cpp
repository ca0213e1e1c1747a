// Keys, flags and order of the two quiet-move generators.
#include "movegen/quiet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "movegen/movegen.h"
#include "movegen/quiet_targets.h"
#include "search/frame.h"
#include "search/killers.h"
#include "tests/support/fixtures.h"

namespace {

enum phase_choice { OPENING = F_opening, MIDDLE = F_middle, ENDING = F_ending };

// Maps and check state of ply 1, with the game phase forced.
position* prepare(const char* fen, phase_choice phase) {
  position* pos = setup_fen(fen);
  ply_state& ps = pos->ply[pos->crntply];
  ps.btbat.ready = 0;
  ps.TrgtK.ready = 0;
  build_attack_maps(pos);
  compute_check_state(1, pos);
  pos->pflg = (pos->pflg & ~uint32_t(F_opening | F_middle | F_ending)) | phase;
  move_list_block& lb = ps.lists;
  lb.rdCP1 = lb.cntCP1 = lb.rdCP2 = lb.cntCP2 = lb.rdNCP = lb.cntNCP = 0;
  return pos;
}

std::vector<move_word> run_quiet(position* pos) {
  trgtk_record tk{};
  const uint32_t o = 1 - pos->stm;
  fill_trgtk(int(pos->ply[pos->crntply].btbat.fldK[o]), &tk, o, pos);
  gen_quiet(&tk, pos);
  const move_list_block& lb = pos->ply[pos->crntply].lists;
  return std::vector<move_word>(lb.NCP, lb.NCP + lb.cntNCP);
}

std::vector<move_word> run_quiet_full(position* pos) {
  gen_quiet_full(pos);
  const move_list_block& lb = pos->ply[pos->crntply].lists;
  return std::vector<move_word>(lb.NCP, lb.NCP + lb.cntNCP);
}

// The entry of the move from -> to (castlings: kind with squares 0).
move_word find(const std::vector<move_word>& list, const char* from, const char* to) {
  for (move_word m : list)
    if (move_from(m) == sq(from) && move_to(m) == sq(to)) return m;
  return 0;
}
bool has_kind(const std::vector<move_word>& list, uint32_t kind) {
  for (move_word m : list)
    if (move_kind_of(m) == kind) return true;
  return false;
}
constexpr uint32_t VERDICT = MV_GOOD | MV_UNCLEAR | MV_BAD;

struct key_case {
  const char* name;
  const char* fen;
  phase_choice phase;
  const char* from;
  const char* to;
  uint32_t key;
  uint32_t verdict;
};

const key_case quiet_cases[] = {
    {"knight_to_target", START_FEN, OPENING, "g1", "f3", 38, MV_GOOD},
    {"knight_off_target", START_FEN, OPENING, "g1", "h3", 30, MV_GOOD},
    // The rook flees a knight: 7 for the flight, -4 off target.
    {"rook_flees_knight", "4k3/8/1n6/8/R7/8/8/4K3 w - - 0 1", OPENING, "a4", "a3", 35, MV_GOOD},
    // Onto a pawn-attacked square that a pawn defends: 0 - 1 - 28.
    {"queen_onto_pawn_attack", "4k3/8/8/4p3/8/2P5/8/3QK3 w - - 0 1", OPENING, "d1", "d4", 3, MV_BAD},
    {"safe_check", "4k3/8/8/8/4N3/8/8/4K3 w - - 0 1", OPENING, "e4", "f6", 96, MV_GOOD},
    // A check onto an undefended attacked square keeps its low key.
    {"losing_check", "4k3/4p3/8/8/4N3/8/8/4K3 w - - 0 1", OPENING, "e4", "d6", 20, MV_BAD},
    {"pawn_into_two_pawns", "4k3/8/8/1p1p4/8/2P5/8/3K4 w - - 0 1", MIDDLE, "c3", "c4", 12, MV_BAD},
    {"rook_file_pawn_push", "4k3/8/8/8/8/8/PP6/4K3 w - - 0 1", ENDING, "a2", "a3", 48, MV_GOOD},
    {"king_step_middle", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", MIDDLE, "e1", "d1", 27, MV_GOOD},
};

class QuietKeys : public ::testing::TestWithParam<key_case> {};

TEST_P(QuietKeys, KeyAndVerdict) {
  const key_case& c = GetParam();
  const auto list = run_quiet(prepare(c.fen, c.phase));
  const move_word m = find(list, c.from, c.to);
  ASSERT_NE(m, 0u) << c.from << c.to << " not generated";
  EXPECT_EQ(move_ordkey(m), c.key);
  EXPECT_EQ(m & VERDICT, c.verdict);
}

INSTANTIATE_TEST_SUITE_P(GenQuiet, QuietKeys, ::testing::ValuesIn(quiet_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GenQuiet, RepeatedPieceLosesItsClassValue) {
  position* pos = prepare(START_FEN, OPENING);
  pos->ply[pos->crntply].moved_squares[WHT][KNIGHT] = bb({"g1"});
  const auto list = run_quiet(pos);
  EXPECT_EQ(move_ordkey(find(list, "g1", "f3")), 32u);
  EXPECT_EQ(move_ordkey(find(list, "b1", "c3")), 38u);
}

TEST(GenQuiet, CastlingNeedsSafeTransitSquaresButNotB1) {
  // The a6 bishop covers f1; the a3 knight covers only b1.
  const auto list = run_quiet(prepare("4k3/8/b7/8/8/n7/8/R3K2R w KQ - 0 1", MIDDLE));
  EXPECT_FALSE(has_kind(list, CASTLE_00));
  ASSERT_TRUE(has_kind(list, CASTLE_000));
  for (move_word m : list)
    if (move_kind_of(m) == CASTLE_000) {
      EXPECT_EQ(move_ordkey(m), 37u);
      EXPECT_EQ(move_from(m), 0);
      EXPECT_EQ(move_to(m), 0);
    }
  const auto both = run_quiet(prepare("4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", MIDDLE));
  EXPECT_TRUE(has_kind(both, CASTLE_00));
}

// Castlings, knights, bishops, rooks, queens, double steps, single steps, king.
int group_of(move_word m) {
  switch (move_kind_of(m)) {
    case CASTLE_00:
    case CASTLE_000: return 0;
    case S_MOVE: return 1;
    case G_MOVE: return 2;
    case W_MOVE: return 3;
    case H_MOVE: return 4;
    case P_MOVE: return std::abs(move_from(m) - move_to(m)) == 16 ? 5 : 6;
    default: return 7;
  }
}

TEST(GenQuiet, EmissionOrderByGroup) {
  const auto list =
      run_quiet(prepare("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", MIDDLE));
  ASSERT_GT(list.size(), 30u);
  for (size_t i = 1; i < list.size(); ++i) EXPECT_LE(group_of(list[i - 1]), group_of(list[i])) << i;
}

TEST(GenQuiet, BishopTableFollowsThePawnsAndFullRestoresIt) {
  position* pos = prepare("4k3/8/8/8/8/8/4P3/2B1K3 w - - 0 1", MIDDLE);
  run_quiet(pos);
  EXPECT_EQ(quiet_target_squares[QT_BISHOP_W_LATER][sq("e3")], 0);
  pos = prepare("4k3/8/8/8/8/8/4P3/2B1K3 w - - 0 1", MIDDLE);
  run_quiet_full(pos);
  EXPECT_EQ(quiet_target_squares[QT_BISHOP_W_LATER][sq("e3")], 1);
}

const key_case full_cases[] = {
    {"knight_to_target", START_FEN, OPENING, "g1", "f3", 37, MV_GOOD},
    {"knight_off_target", START_FEN, OPENING, "g1", "h3", 27, MV_GOOD},
    // The queen hangs to the c6 knight: other pieces' quiet moves are bad.
    {"knight_while_queen_hangs", "7k/8/2n5/8/3Q4/8/8/R1B1K1N1 w - - 0 1", ENDING, "g1", "h3", 29, MV_BAD},
    {"bishop_while_queen_hangs", "7k/8/2n5/8/3Q4/8/8/R1B1K1N1 w - - 0 1", ENDING, "c1", "d2", 29, MV_BAD},
    {"rook_while_queen_hangs", "7k/8/2n5/8/3Q4/8/8/R1B1K1N1 w - - 0 1", ENDING, "a1", "a2", 25, MV_BAD},
    {"queen_flees", "7k/8/2n5/8/3Q4/8/8/R1B1K1N1 w - - 0 1", ENDING, "d4", "d5", 32, MV_GOOD},
    {"queen_onto_undefended_attack", "7k/8/2n5/8/3Q4/8/8/R1B1K1N1 w - - 0 1", ENDING, "d4", "e5", 13, MV_BAD},
    // Losing the queen while the b4 rook hangs: -20 - 15 - 4, held at -31.
    {"queen_lost_while_rook_hangs", "7k/8/8/p3p3/1R6/2P5/8/3QK3 w - - 0 1", OPENING, "d1", "d4", 1, MV_BAD},
    // e3 blocks the e2 pawn at home: 5 - 5.
    {"bishop_blocks_e_pawn", "4k3/8/8/8/8/8/4P3/2B1K3 w - - 0 1", MIDDLE, "c1", "e3", 32, MV_GOOD},
    {"king_step_middle", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", MIDDLE, "e1", "d1", 23, MV_GOOD},
    {"rook_file_pawn_push_no_bonus", "4k3/8/8/8/8/8/PP6/4K3 w - - 0 1", ENDING, "a2", "a3", 47, MV_GOOD},
};

class QuietFullKeys : public ::testing::TestWithParam<key_case> {};

TEST_P(QuietFullKeys, KeyAndVerdict) {
  const key_case& c = GetParam();
  const auto list = run_quiet_full(prepare(c.fen, c.phase));
  const move_word m = find(list, c.from, c.to);
  ASSERT_NE(m, 0u) << c.from << c.to << " not generated";
  EXPECT_EQ(move_ordkey(m), c.key);
  EXPECT_EQ(m & VERDICT, c.verdict);
}

INSTANTIATE_TEST_SUITE_P(GenQuietFull, QuietFullKeys, ::testing::ValuesIn(full_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GenQuietFull, SortedByKeyThenScore) {
  position* pos = prepare("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", MIDDLE);
  gen_quiet_full(pos);
  const move_list_block& lb = pos->ply[pos->crntply].lists;
  ASSERT_GT(lb.cntNCP, 30);
  for (int i = 1; i < lb.cntNCP; ++i) {
    const uint64_t a = lb.NCP[i - 1], b = lb.NCP[i];
    ASSERT_GE(move_ordkey(uint32_t(a)), move_ordkey(uint32_t(b))) << i;
    if (move_ordkey(uint32_t(a)) == move_ordkey(uint32_t(b))) {
      EXPECT_GE(a >> 32, b >> 32);
    }
  }
}

TEST(GenQuietFull, SameMovesAsGenQuiet) {
  const char* fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
  auto quick = run_quiet(prepare(fen, MIDDLE));
  auto full = run_quiet_full(prepare(fen, MIDDLE));
  auto ids = [](std::vector<move_word> v) {
    for (auto& m : v) m &= MOVE_IDENTITY_MASK;
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(ids(quick), ids(full));
}

// The score half of every quiet entry is the move's history counter itself,
// from the half of the tree the ply lies in. Odd counters show that nothing
// is scaled away; the deeper half holds other values that must not be read.
TEST(QuietScores, ScoreIsTheHistoryCounter) {
  const char* fen = "4k3/8/8/8/8/8/4P3/RN2K2R w KQ - 0 1";
  struct counter {
    const char* from;
    const char* to;
    uint32_t kind;
    uint32_t value;
  };
  const counter counters[] = {{"b1", "c3", S_MOVE, 7},
                              {"e2", "e4", P_MOVE, 9},
                              {"e1", "d2", K_MOVE, 11},
                              {"a8", "a8", CASTLE_00, 13}};
  const uint32_t saved_depth = iteration_depth;
  iteration_depth = 10;  // ply 1 reads the upper half
  clear_history();
  for (const counter& c : counters) {
    const int index = c.kind == CASTLE_00 ? 0 : sq(c.to) * 64 + sq(c.from);
    history[WHT][0][index] = c.value;
    history[WHT][1][index] = 1000 + c.value;
  }
  for (int full = 0; full < 2; ++full) {
    position* pos = prepare(fen, MIDDLE);
    if (full)
      run_quiet_full(pos);
    else
      run_quiet(pos);
    const move_list_block& lb = pos->ply[pos->crntply].lists;
    for (const counter& c : counters) {
      const move_entry* e = std::find_if(lb.NCP, lb.NCP + lb.cntNCP, [&](move_entry x) {
        const move_word m = entry_move(x);
        return move_kind_of(m) == c.kind &&
               (c.kind == CASTLE_00 || (move_from(m) == sq(c.from) && move_to(m) == sq(c.to)));
      });
      ASSERT_NE(e, lb.NCP + lb.cntNCP) << c.from << c.to << " full=" << full;
      EXPECT_EQ(entry_score(*e), c.value) << c.from << c.to << " full=" << full;
    }
  }
  clear_history();
  iteration_depth = saved_depth;
}

// An ending reads the bishop table that the middle game rewrites for its own
// pawns; what the ending sees must not depend on which position came before.
TEST(GenQuiet, EndingKeysDoNotDependOnEarlierCalls) {
  const char* ending = "4k3/8/8/8/8/8/8/2B1K3 w - - 0 1";
  const char* middle = "4k3/8/8/8/8/8/4P3/2B1K3 w - - 0 1";  // the e2 pawn clears the e3 flag
  run_quiet_full(prepare(ending, ENDING));                   // pristine tables
  const uint32_t fresh = move_ordkey(find(run_quiet(prepare(ending, ENDING)), "c1", "e3"));
  EXPECT_EQ(fresh, 38u);  // e3 is a target square: +6
  run_quiet(prepare(middle, MIDDLE));
  EXPECT_EQ(move_ordkey(find(run_quiet(prepare(ending, ENDING)), "c1", "e3")), fresh);
  // And the middle game itself still follows its own pawns.
  EXPECT_EQ(move_ordkey(find(run_quiet(prepare(middle, MIDDLE)), "c1", "e3")), 30u);
  EXPECT_EQ(move_ordkey(find(run_quiet(prepare(ending, MIDDLE)), "c1", "e3")), 38u);
}

}  // namespace
