#include <gtest/gtest.h>

#include "board/move.h"
#include "search/extensions.h"
#include "search/frame.h"
#include "search/margins.h"
#include "tests/support/fixtures.h"

namespace {

// A line of moves leading to the node at ply p: every ply's search fields
// start neutral (scout node, no threat, not in check, exchange value 0).
class Extensions : public ::testing::Test {
 protected:
  void SetUp() override { load(START_FEN); }
  void TearDown() override {
    iteration_depth = saved_depth;
    quiet_threat_base = 160;
  }
  void load(const char* fen) {
    pos = setup_fen(fen);
    for (ply_state& ps : pos->ply) {
      ps.move = make_move_word(S_MOVE, sq("b1"), sq("c3"), WHT);  // quiet knight moves
      ps.see_value = 0;
      ps.incheck = 0;
      ps.lists.pk.node_type = NT_SCOUT;
      ps.lists.pk.remaining = 0;
      ps.lists.pk.thr_squares = 0;
      ps.chk_last_class = 0;
      ps.chk_from_squares = 0;
      ps.chk_king_squares = 0;
      ps.btbat.atkBC[0] = ps.btbat.atkBC[1] = 0;
    }
    pos->root_material = pos->material;
  }
  ply_state& at(uint32_t n) { return pos->ply[n]; }
  // The extension of the node at ply p with depth d and budget b.
  int32_t ext(uint32_t p, uint32_t d, int32_t b, uint32_t path = 0) {
    pos->crntply = p;
    iteration_depth = d;
    path_flags = path;
    ext_flags = 0;
    int32_t e = 0;
    compute_extensions(&path_flags, b, &ext_flags, &e, &pos->ply[p].lists.pk, pos);
    return e;
  }
  position* pos = nullptr;
  uint32_t path_flags = 0, ext_flags = 0;
  uint32_t saved_depth = iteration_depth;
};

uint32_t capture(uint32_t kind, const char* from, const char* to) {
  return make_move_word(kind, sq(from), sq(to), WHT) | MV_TACTICAL;
}

}  // namespace

TEST(TruncNudged, ForgivesHalfAMillionthTowardTheNextInteger) {
  struct Case {
    double x;
    int want;
  } cases[] = {{0.0, 0},   {2.9999996, 3},   {2.9999, 2},  {3.0, 3},   {127.99999999999999, 128},
               {-2.5, -2}, {-2.9999996, -3}, {-2.9999, -2}, {-0.0000004, 0}, {-0.9999996, -1}, {0.9999996, 1}};
  for (const Case& c : cases) EXPECT_EQ(trunc_nudged(c.x), c.want) << c.x;
}

TEST(SearchMargins, QuietThreatBaseByIterationDepth) {
  const int32_t want[31] = {160, 160, 160, 160, 160, 160, 160, 160, 160, 144, 136, 128, 128, 120, 112, 112,
                            104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104};
  for (int32_t d = 0; d <= 30; ++d) {
    margins_for_depth(d);
    EXPECT_EQ(quiet_threat_base, want[d]) << d;
  }
  margins_for_depth(40);  // beyond the table: the deepest row
  EXPECT_EQ(quiet_threat_base, 104);
  scale_search_margins(0);
  EXPECT_EQ(quiet_threat_base, 160);
}

TEST_F(Extensions, HistoryBitsMoveOneStepUp) {
  ext(4, 10, 0, PF_CAPTURE_1 | PF_CHECKED_1 | PF_CAPTURE_3 | PF_CHECKED_3 | PF_EXCHANGE);
  EXPECT_EQ(ext_flags, PF_CAPTURE_2 | PF_CHECKED_2);
  EXPECT_EQ(path_flags, PF_EXCHANGE);
  ext(4, 10, 0, PF_CAPTURE_2 | PF_CHECKED_2);
  EXPECT_EQ(ext_flags, PF_CAPTURE_3 | PF_CHECKED_3);
}

TEST_F(Extensions, RecaptureOnTheSameSquare) {
  at(6).move = capture(SXP, "c3", "d5");
  at(7).move = capture(SXS, "f6", "d5");
  EXPECT_EQ(ext(8, 12, 0), 123);  // R at depth 12
  EXPECT_EQ(ext_flags, PF_CAPTURE_1 | PF_RECAP_A);
  EXPECT_EQ(ext(8, 9, 0), 128);

  // After a check at p - 1: R + 6R/8 up to ply 6 (first kind) or 8 (second).
  at(3).move = capture(SXP, "c3", "d5");
  at(4).move = capture(SXS, "f6", "d5");
  at(4).incheck = 1;
  EXPECT_EQ(ext(5, 9, 0), 224);
  at(5).move = capture(SXP, "c3", "d5");
  at(6).move = capture(SXS, "f6", "d5");
  at(6).incheck = 1;
  EXPECT_EQ(ext(7, 9, 0), 128);
  EXPECT_EQ(ext(7, 9, 0, PF_RECAP_A), 224);
  EXPECT_EQ(ext_flags, PF_CAPTURE_1 | PF_RECAP_B);
  EXPECT_EQ(ext(7, 9, 0, PF_RECAP_B), 0);
  EXPECT_EQ(ext_flags, 0u);
}

TEST_F(Extensions, ExchangeSequences) {
  at(8).move = capture(SXP, "c3", "d5");
  at(9).move = capture(SXS, "f6", "d5");
  at(9).see_value = -300;  // Black's capture wins 300 for Black
  // Both recapture kinds given: the exchange rule with the distance factor;
  // at ply 10 with depth 9, F = trunc(((13 - 3) / 4 / 7 + 0.5) * 128) = 109.
  EXPECT_EQ(ext(10, 9, 0, PF_RECAP_A | PF_RECAP_B), 109 * 6 / 8);
  EXPECT_EQ(ext_flags, PF_CAPTURE_1 | PF_EXCHANGE);
  EXPECT_EQ(ext(10, 9, 0, PF_RECAP_A | PF_RECAP_B | PF_EXCHANGE), 109 / 2);
  EXPECT_EQ(ext_flags, PF_CAPTURE_1);
  pos->material = pos->root_material - 500;  // beyond 400, within 600
  EXPECT_EQ(ext(10, 9, 0, PF_RECAP_A | PF_RECAP_B | PF_EXCHANGE), 0);
  EXPECT_EQ(ext(10, 9, 0, PF_RECAP_A | PF_RECAP_B), 81);
  at(9).see_value = 0;  // a capture that gains nothing
  EXPECT_EQ(ext(10, 9, 0, PF_RECAP_A | PF_RECAP_B), 0);
  EXPECT_EQ(ext_flags, PF_CAPTURE_1 | PF_EXCHANGE);
}

TEST_F(Extensions, CapturesOnDifferentSquares) {
  at(6).move = capture(SXP, "c3", "d5");
  at(6).see_value = 100;
  at(7).move = capture(GXS, "b4", "c3");
  at(7).see_value = -300;
  EXPECT_EQ(ext(8, 9, 0), 128);
  EXPECT_EQ(ext_flags, PF_CAPTURE_1 | PF_RECAP_A | PF_EXCHANGE);
  EXPECT_EQ(ext(8, 9, 0, PF_RECAP_A), 128);
  EXPECT_EQ(ext_flags, PF_CAPTURE_1 | PF_RECAP_B | PF_EXCHANGE);
  // y = 8 <= x - 5 = 8: F = 128.
  EXPECT_EQ(ext(8, 9, 0, PF_RECAP_B), 96);
  EXPECT_EQ(ext(8, 9, 0, PF_EXCHANGE), 0);
  EXPECT_EQ(ext_flags, 0u);

  pos->material = pos->root_material + 700;  // within 800, beyond 400
  EXPECT_EQ(ext(8, 9, 0), 128);
  EXPECT_EQ(ext(8, 9, 0, PF_RECAP_A), 0);
  EXPECT_EQ(ext_flags, PF_CAPTURE_1 | PF_EXCHANGE);

  // The capture before was not tactical: nothing, no flags.
  at(6).move &= ~MV_TACTICAL;
  EXPECT_EQ(ext(8, 9, 0), 0);
  EXPECT_EQ(ext_flags, 0u);
}

TEST_F(Extensions, CheckExtensionShapedByDistance) {
  // Black's knight checks from d3; White to move at ply 3, depth 10.
  at(2).move = make_move_word(S_MOVE, sq("b4"), sq("d3"), BLK);
  at(3).incheck = 1;
  // B = trunc((1.2 - ((5 + 7.42) * 0.19 / (3 + 7.42) + 0.01)) * 128) = 123.
  EXPECT_EQ(ext(3, 10, 0), 5 * 123 / 4 + 123 / 4);
  EXPECT_EQ(ext_flags, PF_CHECKED_1 | PF_CHECK_A);
  EXPECT_EQ(at(3).chk_last_class, int32_t(KNIGHT));
  EXPECT_EQ(at(3).chk_from_squares, bb({"d3"}));
  EXPECT_EQ(at(3).chk_king_squares, bb({"e1"}));

  at(2).see_value = 200;  // the checking move lost material
  EXPECT_EQ(ext(3, 10, 0), 5 * 123 / 4);
  EXPECT_EQ(ext(3, 10, 0, PF_CHECK_A), 123);
  EXPECT_EQ(ext_flags, PF_CHECKED_1 | PF_CHECK_B);
}

TEST_F(Extensions, LaterChecksUseTheDepthBase) {
  at(4).move = make_move_word(S_MOVE, sq("b4"), sq("d3"), BLK);
  at(5).incheck = 1;
  // C: 128 below depth 10, 122 at 11, 103 at 14, 84 from 17.
  struct Case {
    uint32_t d;
    int32_t half;
  } cases[] = {{9, 64}, {11, 61}, {14, 51}, {17, 42}, {25, 42}};
  for (const Case& c : cases) {
    EXPECT_EQ(ext(5, c.d, 0, PF_CHECK_A | PF_CHECK_B | PF_CHECK_C), c.half) << c.d;
    EXPECT_EQ(ext_flags, PF_CHECKED_1 | PF_CHECK_C);
  }
  // Third check: 3C/4, plus C/4 for a quiet-material checking capture.
  EXPECT_EQ(ext(5, 11, 0, PF_CHECK_A | PF_CHECK_B), 91);
  at(4).move |= MV_TACTICAL;
  EXPECT_EQ(ext(5, 11, 0, PF_CHECK_A | PF_CHECK_B), 91 + 30);
}

TEST_F(Extensions, RepeatedCheckerDoublesTheThirdCheck) {
  // The same knight gave check from d3 to the king on e1 two plies up, and
  // the node three plies up was in check too.
  at(4).move = make_move_word(S_MOVE, sq("b4"), sq("d3"), BLK);
  at(5).incheck = 1;
  at(3).chk_last_class = KNIGHT;
  at(3).chk_from_squares = bb({"d3"});
  at(3).chk_king_squares = bb({"e1"});
  const uint32_t three_up = PF_CHECKED_2;  // becomes PF_CHECKED_3 at this node
  EXPECT_EQ(ext(5, 11, 0, PF_CHECK_A | PF_CHECK_B | three_up), 182);
  EXPECT_EQ(ext(5, 11, 0, PF_CHECK_A | PF_CHECK_B | PF_CHECK_C | three_up), 61 + 122);
  at(3).chk_from_squares = bb({"f2"});
  EXPECT_EQ(ext(5, 11, 0, PF_CHECK_A | PF_CHECK_B | three_up), 91);
  EXPECT_EQ(ext(5, 11, 0, PF_CHECK_A | PF_CHECK_B | PF_CHECK_C | three_up), 61);
}

TEST_F(Extensions, DeepChecksAskWhetherTheCheckerCanBeTaken) {
  at(11).move = make_move_word(S_MOVE, sq("b4"), sq("d3"), BLK);
  at(12).incheck = 1;
  // Past the horizon: B = trunc(128 * ((14 - 2) * 0.4 / (12 - 2) + 0.4)) = 112.
  EXPECT_EQ(ext(12, 10, 0), 140);  // checker not attacked: 5B/4
  at(12).btbat.atkBC[WHT] = bb({"d3"});
  EXPECT_EQ(ext(12, 10, 0), 112);
  EXPECT_EQ(ext(12, 10, 0, PF_CHECK_A), 84);
  EXPECT_EQ(ext(12, 10, 0, PF_CHECK_A | PF_CHECK_B), 64);  // C/2
  EXPECT_EQ(ext_flags, PF_CHECKED_1);                      // no check flag from ply 11 on
  at(12).btbat.atkBC[WHT] = 0;
  EXPECT_EQ(ext(12, 10, 0, PF_CHECK_A), 84 + 28);
  EXPECT_EQ(ext(12, 10, 0, PF_CHECK_A | PF_CHECK_B), 64 + 32);
}

TEST_F(Extensions, QuietSequenceThreatRoundsToAWholePly) {
  at(3).lists.pk.node_type = NT_PV;
  at(5).lists.pk.thr_squares = bb({"c3", "f3"});
  struct Case {
    int32_t base, budget, want;
  } cases[] = {{160, 0, 256}, {160, -50, 178}, {160, -200, 288}, {160, 100, 284}, {104, 0, 128}};
  for (const Case& c : cases) {
    quiet_threat_base = c.base;
    EXPECT_EQ(ext(5, 10, c.budget), c.want) << c.base << " " << c.budget;
    EXPECT_EQ(ext_flags, PF_QUIET_THREAT);
    if (c.budget + c.base >= 0) {
      EXPECT_EQ((c.budget + c.want) % 128, 0);
    }
  }
  quiet_threat_base = 160;
  at(5).lists.pk.thr_squares = bb({"c3"});  // one threatened piece is not enough
  EXPECT_EQ(ext(5, 10, 0), 0);
  at(5).lists.pk.thr_squares = bb({"c3", "f3"});
  at(2).see_value = -300;  // Black's move three plies up won 300
  EXPECT_EQ(ext(5, 10, 0), 0);
  at(2).see_value = 0;
  at(3).lists.pk.node_type = NT_SCOUT;
  EXPECT_EQ(ext(5, 10, 0), 0);
}

TEST_F(Extensions, LastPlyThreatGivesTheRestOfAPly) {
  at(5).lists.pk.node_type = NT_PV;
  struct Case {
    int32_t budget, want;
  } cases[] = {{0, 128}, {30, 98}, {-30, 128}, {128, 128}, {200, 56}};
  for (const Case& c : cases) {
    EXPECT_EQ(ext(7, 10, c.budget), c.want) << c.budget;
    EXPECT_EQ(ext_flags, PF_LAST_PLY_EXT);
  }
  EXPECT_EQ(ext(7, 10, 0, PF_LAST_PLY_EXT), 0);  // once per line
  at(7).lists.pk.remaining = 1;
  EXPECT_EQ(ext(7, 10, 0), 0);
  at(7).lists.pk.remaining = -1;
  at(5).lists.pk.thr_squares = bb({"d4"});  // the node two up saw a threat
  EXPECT_EQ(ext(7, 10, 0), 0);
}

TEST_F(Extensions, PassedPawnPushes) {
  // White's pawn reached a6 (two ranks into Black's half); Black to move.
  load("4k3/8/P7/8/8/8/8/4K3 b - - 0 1");
  pos->pflg &= ~F_thin_material;
  at(5).move = make_move_word(P_MOVE, sq("a5"), sq("a6"), WHT);
  at(6).lists.pk.remaining = 5;
  EXPECT_EQ(ext(6, 8, 0, 0x40), 64);  // p + 4 - r = 8 >= D = 7
  EXPECT_EQ(ext_flags, PF_PASSER_A);
  EXPECT_EQ(path_flags, 0u);
  EXPECT_EQ(ext(6, 12, 0), 0);  // far from the horizon: flag, no extension
  EXPECT_EQ(ext_flags, PF_PASSER_A);
  at(6).lists.pk.remaining = 4;
  EXPECT_EQ(ext(6, 8, 0), 0);
  EXPECT_EQ(ext_flags, 0u);
  pos->pflg |= F_thin_material;  // thin material: more than 2 plies left suffice
  EXPECT_EQ(ext(6, 8, 0), 64);
}

TEST_F(Extensions, PassedPawnPushesInThinEndings) {
  load("4k3/P7/8/8/8/8/8/4K3 b - - 0 1");
  pos->pflg |= F_thin_material;
  at(5).move = make_move_word(P_MOVE, sq("a6"), sq("a7"), WHT);
  at(6).lists.pk.remaining = 2;
  // Second kind (r = 3): (3 + 5) * 16 + 3 * 16, halved when 7 < D.
  EXPECT_EQ(ext(6, 6, 0, PF_PASSER_A), 176);
  EXPECT_EQ(ext_flags, PF_PASSER_B);
  EXPECT_EQ(ext(6, 10, 0, PF_PASSER_A), 88);
  // Third kind: 88, or 176 near the horizon.
  EXPECT_EQ(ext(6, 10, 0, PF_PASSER_B), 88);
  EXPECT_EQ(ext_flags, PF_PASSER_A | PF_PASSER_B);
  EXPECT_EQ(ext(6, 6, 0, PF_PASSER_B), 176);
  // A black piece in front of it on the file.
  load("r3k3/P7/8/8/8/8/8/4K3 b - - 0 1");
  pos->pflg |= F_thin_material;
  at(5).move = make_move_word(P_MOVE, sq("a6"), sq("a7"), WHT);
  at(6).lists.pk.remaining = 2;
  EXPECT_EQ(ext(6, 10, 0, PF_PASSER_B), 64);
  EXPECT_EQ(ext(6, 6, 0, PF_PASSER_B), 128);
  EXPECT_EQ(ext(6, 6, 0, PF_PASSER_A), 128);  // (3 + 5) * 16 without the bonus
  // Not a passer: a black pawn on the b-file ahead.
  load("4k3/1p6/P7/8/8/8/8/4K3 b - - 0 1");
  pos->pflg &= ~F_thin_material;
  at(5).move = make_move_word(P_MOVE, sq("a5"), sq("a6"), WHT);
  at(6).lists.pk.remaining = 5;
  EXPECT_EQ(ext(6, 8, 0), 0);
  EXPECT_EQ(ext_flags, 0u);
}

TEST_F(Extensions, SacrificeAtTheRoot) {
  // White's root move gave check and lost 300 by exchange; White is 400
  // below the root material now.
  at(1).see_value = -300;
  at(2).incheck = 1;
  pos->material = pos->root_material - 400;
  EXPECT_EQ(ext(3, 10, 0), 0);
  EXPECT_EQ(path_flags, PF_SACRIFICE | PF_SAC_DOWN);
  EXPECT_EQ(ext_flags, PF_SACRIFICE | PF_SAC_DOWN);
  pos->material = pos->root_material - 299;
  ext(3, 10, 0);
  EXPECT_EQ(path_flags, PF_SACRIFICE);
  at(2).incheck = 0;  // a quiet losing move is no sacrifice
  ext(3, 10, 0);
  EXPECT_EQ(path_flags, 0u);
  at(1).move |= MV_TACTICAL;  // a losing capture is one while behind
  ext(3, 10, 0);
  EXPECT_EQ(path_flags, PF_SACRIFICE);
  ext(4, 10, 0);  // only the node at ply 3 judges
  EXPECT_EQ(path_flags, 0u);

  // Mirror: Black's losing root capture (White's view +300).
  load("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
  at(1).move |= MV_TACTICAL;
  at(1).see_value = 300;
  at(2).see_value = -400;
  ext(3, 10, 0);
  EXPECT_EQ(path_flags, 0u);  // 300 >= 400 fails
  pos->material = pos->root_material + 1;  // Black is behind the root material
  ext(3, 10, 0);
  EXPECT_EQ(path_flags, PF_SACRIFICE);
  pos->material = pos->root_material;
  at(2).see_value = -100;
  ext(3, 10, 0);
  EXPECT_EQ(path_flags, PF_SACRIFICE);
}

TEST_F(Extensions, MovedPieceSquaresFollowThePath) {
  for (uint32_t n = 0; n < 5; ++n)
    for (auto& side : pos->ply[n].moved_squares)
      for (auto& b : side) b = 0;
  pos->crntply = 1;
  pos->ply[1].moved_squares[WHT][KNIGHT] = 123;
  update_moved_piece_squares(pos);
  EXPECT_EQ(pos->ply[1].moved_squares[WHT][KNIGHT], 0u);

  pos->ply[2].moved_squares[BLK][ROOK] = bb({"h8"});
  pos->ply[2].move = make_move_word(G_MOVE, sq("c8"), sq("f5"), BLK);
  pos->crntply = 3;
  update_moved_piece_squares(pos);
  EXPECT_EQ(pos->ply[3].moved_squares[BLK][ROOK], bb({"h8"}));
  EXPECT_EQ(pos->ply[3].moved_squares[BLK][BISHOP], bb({"c8", "f5"}));
  EXPECT_EQ(pos->ply[3].moved_squares[WHT][BISHOP], 0u);

  pos->ply[3].move = make_move_word(P_MOVE, sq("e2"), sq("e4"), WHT);  // pawns are not tracked
  pos->crntply = 4;
  update_moved_piece_squares(pos);
  for (int s = 0; s < 2; ++s)
    for (int k = 0; k < 5; ++k) EXPECT_EQ(pos->ply[4].moved_squares[s][k], pos->ply[3].moved_squares[s][k]);
}
