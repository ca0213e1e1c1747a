// Threat analysis and the new-attack class of quiet moves.
#include <gtest/gtest.h>

#include "movegen/movegen.h"
#include "movegen/threats.h"
#include "search/frame.h"
#include "tests/support/fixtures.h"

namespace {

// The side to move owns the pieces being judged and the other side supplies the attackers. The
// picker starts zeroed except for thr_cheapest, so a test can tell values the analysis wrote from
// values it left alone. The result must be 1 even when no piece is attacked.
move_picker analyse(position* pos) {
  move_picker pk{};
  pk.thr_cheapest = 99;
  const uint32_t s = pos->stm;
  EXPECT_EQ(analyse_threats(&pos->ply[pos->crntply].btbat, s, 1 - s, &pk, pos), 1);
  return pk;
}

TEST(AnalyseThreats, NothingAttacked) {
  move_picker pk = analyse(setup_with_maps(START_FEN));
  EXPECT_EQ(pk.thr_value, 0);
  // 65 lies outside the squares 0 to 63, so it cannot be mistaken for a real one. The picker
  // started at 0, so the analysis must write this value and the class 7 itself.
  EXPECT_EQ(pk.thr_sq, 65);
  EXPECT_EQ(pk.thr_attacker_sq, 65);
  EXPECT_EQ(pk.thr_class, 7);
  EXPECT_EQ(pk.thr_counter, 0);
  EXPECT_EQ(pk.thr_attackers, 0u);
  EXPECT_EQ(pk.thr_lines, 0u);
  EXPECT_EQ(pk.thr_squares, 0u);
  // Still the start value from analyse(): with no attacker there is no cheapest one to record.
  EXPECT_EQ(pk.thr_cheapest, 99);
}

TEST(AnalyseThreats, DefendedKnightAttackedByPawn) {
  move_picker pk = analyse(setup_with_maps("4k3/8/8/4p3/3N4/2P5/8/4K3 w - - 0 1"));
  // The e5 pawn wins the knight for 600 and the c3 pawn retakes for 200, which leaves a loss of
  // 400.
  EXPECT_EQ(pk.thr_value, 400);
  EXPECT_EQ(pk.thr_sq, sq("d4"));
  EXPECT_EQ(pk.thr_class, int(KNIGHT));
  EXPECT_EQ(pk.thr_cheapest, 0);
  EXPECT_EQ(pk.thr_attacker_sq, sq("e5"));
  EXPECT_EQ(pk.thr_attackers, bb({"e5"}));
  EXPECT_EQ(pk.thr_lines, bb({"e5", "d4"}));
}

TEST(AnalyseThreats, DearerOfTwoHangingPiecesAndCounterThreat) {
  move_picker pk = analyse(setup_with_maps("4k3/8/8/8/1N2q3/8/8/K3R3 w - - 0 1"));
  // Both pieces are loose, so the rook's 900 outweighs the knight's 600 and decides the square,
  // class and lines.
  EXPECT_EQ(pk.thr_value, 900);
  EXPECT_EQ(pk.thr_sq, sq("e1"));
  EXPECT_EQ(pk.thr_class, int(ROOK));
  EXPECT_EQ(pk.thr_cheapest, 4);
  EXPECT_EQ(pk.thr_attacker_sq, sq("e4"));
  EXPECT_EQ(pk.thr_squares, bb({"b4", "e1"}));
  // The line includes both ends and belongs to the chosen piece only: c4 and d4, between queen and
  // knight, are absent.
  EXPECT_EQ(pk.thr_lines, bb({"e4", "e3", "e2", "e1"}));
  EXPECT_EQ(pk.thr_counter, 4);  // the rook attacks the queen
}

TEST(AnalyseThreats, PieceDefendedThroughTheAttackerIsNotThreatened) {
  // The h4 rook retakes on b4 through the queen: only the rook is lost.
  move_picker pk = analyse(setup_with_maps("4k3/8/8/8/1N2q2R/8/8/K7 w - - 0 1"));
  // Taking on b4 would cost the queen, 1800 for 600, while nothing can retake on h4.
  EXPECT_EQ(pk.thr_squares, bb({"h4"}));
  EXPECT_EQ(pk.thr_sq, sq("h4"));
}

// The bishop on c5 hits the unguarded a3 pawn through b4. Whether that counts depends on the node
// type stored one ply earlier, so the current ply must be at least 1.
TEST(AnalyseThreats, PawnsJudgedOnlyBelowAPrincipalNode) {
  const char* fen = "4k3/8/8/2b5/8/P7/8/4K3 w - - 0 1";
  position* pos = setup_with_maps(fen);
  pos->ply[pos->crntply - 1].lists.pk.node_type = NT_SCOUT;
  EXPECT_EQ(analyse(pos).thr_squares, 0u);
  pos = setup_with_maps(fen);
  pos->ply[pos->crntply - 1].lists.pk.node_type = NT_PV;
  move_picker pk = analyse(pos);
  EXPECT_EQ(pk.thr_squares, bb({"a3"}));
  // A threatened pawn is marked in thr_squares but does not become the main threat, so value and
  // square keep their "none" settings.
  EXPECT_EQ(pk.thr_value, 0);
  EXPECT_EQ(pk.thr_sq, 65);
}

// A pawn attacks a piece on the piece's own back rank, where no pawn of the
// piece's colour can stand: the attacker must still be found.
struct back_rank_case {
  const char* name;
  const char* fen;
  const char* piece;
  const char* pawn;
  int cls;
};

const back_rank_case back_rank_cases[] = {
    {"white_knight_on_rank_1", "4k3/8/8/8/8/8/7p/4K1N1 w - - 0 1", "g1", "h2", KNIGHT},
    {"black_knight_on_rank_8", "4k1n1/7P/8/8/8/8/8/4K3 b - - 0 1", "g8", "h7", KNIGHT},
    {"black_rook_on_rank_8", "1r2k3/P7/8/8/8/8/8/4K3 b - - 0 1", "b8", "a7", ROOK},
};

class BackRankThreat : public ::testing::TestWithParam<back_rank_case> {};

// Looking from g1 the way a white pawn captures gives f2 and h2, which is where black pawns
// attacking g1 stand. A lookup with no entries for that rank would miss the h2 pawn.
TEST_P(BackRankThreat, PawnAttackerIsFound) {
  const back_rank_case& c = GetParam();
  move_picker pk = analyse(setup_with_maps(c.fen));
  EXPECT_GT(pk.thr_value, 0);
  EXPECT_EQ(pk.thr_sq, sq(c.piece));
  EXPECT_EQ(pk.thr_class, c.cls);
  EXPECT_EQ(pk.thr_attacker_sq, sq(c.pawn));
  EXPECT_EQ(pk.thr_attackers, bb({c.pawn}));
  EXPECT_EQ(pk.thr_cheapest, 0);
  // Pawn and piece touch diagonally, so the line has no squares between its ends.
  EXPECT_EQ(pk.thr_lines, bb({c.pawn, c.piece}));
}

INSTANTIATE_TEST_SUITE_P(Rows, BackRankThreat, ::testing::ValuesIn(back_rank_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct attack_case {
  const char* name;
  const char* fen;
  uint32_t kind;
  const char* from;
  const char* to;
  bool ending;
  int expected;
};

// A higher class is a stronger threat: 4 for two loose pieces, 3 for one, 2 where the bishop joins
// the rook against a guarded knight. For pawn moves the rank in the name is the destination;
// reaching the fourth counts only in an ending.
const attack_case attack_cases[] = {
    {"fork_two_loose", "7k/8/8/8/n3b3/8/8/1N2K3 w - - 0 1", S_MOVE, "b1", "c3", false, 4},
    {"one_loose", "7k/8/8/8/n7/8/8/1N2K3 w - - 0 1", S_MOVE, "b1", "c3", false, 3},
    {"already_attacked", "7k/8/8/1p6/n5B1/8/8/R5K1 w - - 0 1", G_MOVE, "g4", "d1", false, 2},
    {"passed_pawn_third_rank", "7k/8/8/8/8/8/P7/K7 w - - 0 1", P_MOVE, "a2", "a3", false, 1},
    {"passed_pawn_fifth_rank", "7k/8/8/8/P7/8/8/K7 w - - 0 1", P_MOVE, "a4", "a5", false, 0},
    {"passed_pawn_fourth_middle", "7k/8/8/8/8/P7/8/K7 w - - 0 1", P_MOVE, "a3", "a4", false, 0},
    {"passed_pawn_fourth_ending", "7k/8/8/8/8/P7/8/K7 w - - 0 1", P_MOVE, "a3", "a4", true, 1},
    {"blocked_pawn_third_rank", "7k/p7/8/8/8/8/P7/K7 w - - 0 1", P_MOVE, "a2", "a3", false, 0},
};

class NewAttackClass : public ::testing::TestWithParam<attack_case> {};

TEST_P(NewAttackClass, Class) {
  const attack_case& c = GetParam();
  position* pos = setup_with_maps(c.fen);
  // Exactly one phase bit may stay set, since the a3-a4 push is worth 1 in an ending and 0 in the
  // middle game.
  if (c.ending) pos->pflg = (pos->pflg & ~uint32_t(F_opening | F_middle)) | F_ending;
  else pos->pflg = (pos->pflg & ~uint32_t(F_ending | F_opening)) | F_middle;
  // Starts with ready at 0, so the final check proves that the call filled the counts. The move is
  // only described by its word and never played on the board.
  attack_counts rec{};
  const move_word m = make_move_word(c.kind, sq(c.from), sq(c.to), pos->stm);
  EXPECT_EQ(new_attack_class(&pos->ply[pos->crntply].btbat, m, &rec, pos), c.expected);
  EXPECT_EQ(rec.ready, 1);
}

INSTANTIATE_TEST_SUITE_P(Moves, NewAttackClass, ::testing::ValuesIn(attack_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AttackCountSets, CountsEachAttackerOnce) {
  // d5 is hit by the e4 pawn, the b6 knight and the d1 rook; a5 only by the queen.
  position* pos = setup_with_maps("4k3/8/1N6/q2p4/4P3/2P5/8/Q2RK3 w - - 0 1");
  attack_counts rec{};
  attack_count_sets(BLK, &rec, &pos->ply[pos->crntply].btbat, pos);
  EXPECT_EQ(rec.ready, 1);
  // The sets are nested, each meaning "at least this many attackers": d5 with three is in all of
  // them, a5 with one only in the first. The unattacked king is left for safe_pcs.
  EXPECT_EQ(rec.hit1, bb({"d5", "a5"}));
  EXPECT_EQ(rec.hit2, bb({"d5"}));
  EXPECT_EQ(rec.hit3, bb({"d5"}));
  EXPECT_EQ(rec.safe_pcs, bb({"e8"}));
}

}  // namespace
