#include <cstring>

#include "tests/engine/game_test_support.h"

namespace {

// Board built square by square, as edit mode fills it.
struct edit_piece {
  uint32_t colour, cls;
  const char* square;
};
int edited_position_legal(std::initializer_list<edit_piece> pieces, uint32_t stm = WHT) {
  edit_board_record e{};
  for (const edit_piece& p : pieces) {
    e.colour = p.colour;
    edit_put_piece(&e, p.cls, sq(p.square));
  }
  the_position.stm = stm;
  setup_edited_board(&e);
  return setup_position_legal();
}

}  // namespace

TEST(SetupLegality, FenPositions) {
  struct {
    const char* fen;
    int legal;
  } cases[] = {
      {START_FEN, 1},
      {"8/8/8/3kK3/8/8/8/8 w - - 0 1", 0},                  // kings side by side
      {"8/8/8/3k4/4K3/8/8/8 b - - 0 1", 0},                 // diagonally
      {"8/8/3k4/8/4K3/8/8/8 w - - 0 1", 1},                 // one square apart
      {"4k3/4R3/8/8/8/8/8/4K3 w - - 0 1", 0},               // Black, not to move, in check
      {"4k3/4R3/8/8/8/8/8/4K3 b - - 0 1", 1},               // the side to move may be in check
      {"4k3/8/8/8/8/5n2/8/4K3 b - - 0 1", 0},               // knight check of the side not to move
      {"4k3/8/8/8/8/8/8/QQ2K3 w - - 0 1", 1},               // king and two queens against a king
      {"4k3/8/8/8/8/NNNPPPPP/PPP5/4K3 w - - 0 1", 0},       // 8 pawns and 3 knights
      {"4k3/8/8/8/8/NN1PPPPP/PPP5/4K3 w - - 0 1", 1},       // 8 pawns and 2 knights
      {"4k3/8/8/8/8/Q2PPPPP/PPP5/4K3 w - - 0 1", 1},        // 8 pawns and a queen
      {"4k3/8/8/8/8/QQ1PPPPP/PPP5/4K3 w - - 0 1", 0},       // 8 pawns and 2 queens
  };
  for (auto& c : cases) {
    setup_fen(c.fen);
    EXPECT_EQ(setup_position_legal(), c.legal) << c.fen;
  }
}

TEST(SetupLegality, EditedBoards) {
  // Pawns on the edge ranks (the FEN reader refuses them, edit mode does not).
  EXPECT_EQ(edited_position_legal({{WHT, KING, "e1"}, {BLK, KING, "e8"}, {WHT, PAWN, "a8"}}), 0);
  EXPECT_EQ(edited_position_legal({{WHT, KING, "e1"}, {BLK, KING, "e8"}, {BLK, PAWN, "h1"}}), 0);
  EXPECT_EQ(edited_position_legal({{WHT, KING, "e1"}, {BLK, KING, "e8"}, {BLK, PAWN, "h2"}}), 1);
  // A missing king, two kings of one colour.
  EXPECT_EQ(edited_position_legal({{WHT, KING, "e1"}, {BLK, QUEEN, "e8"}}), 0);
  EXPECT_EQ(edited_position_legal({{WHT, KING, "e1"}, {WHT, KING, "a1"}, {BLK, KING, "e8"}}), 0);
  // Nine pawns.
  EXPECT_EQ(edited_position_legal({{WHT, KING, "e1"}, {BLK, KING, "e8"}, {WHT, PAWN, "a2"}, {WHT, PAWN, "b2"},
                                   {WHT, PAWN, "c2"}, {WHT, PAWN, "d2"}, {WHT, PAWN, "e2"}, {WHT, PAWN, "f2"},
                                   {WHT, PAWN, "g2"}, {WHT, PAWN, "h2"}, {WHT, PAWN, "a3"}}),
            0);
  // The side to move gives check: Black to move with the White king attacked.
  EXPECT_EQ(edited_position_legal({{WHT, KING, "e1"}, {BLK, KING, "e8"}, {BLK, ROOK, "e4"}}, BLK), 0);
  EXPECT_EQ(edited_position_legal({{WHT, KING, "e1"}, {BLK, KING, "e8"}, {BLK, ROOK, "e4"}}, WHT), 1);
}

TEST(SetupLegality, OverlappingBoardsAreRefused) {
  edit_board_record e{};
  e.brdK[WHT] = bb({"e1"});
  e.brdK[BLK] = bb({"e8"});
  e.brdH[WHT] = bb({"d4"});
  e.brdS[BLK] = bb({"d4"});  // two pieces on d4
  the_position.stm = WHT;
  setup_edited_board(&e);
  EXPECT_EQ(setup_position_legal(), 0);
}

TEST(EditBoard, PlacingOntoAnOccupiedSquareReplacesThePiece) {
  edit_board_record e{};
  e.colour = WHT;
  edit_put_piece(&e, QUEEN, sq("d4"));
  e.colour = BLK;
  edit_put_piece(&e, KNIGHT, sq("d4"));
  EXPECT_EQ(e.brdH[WHT], 0u);
  EXPECT_EQ(e.brdS[BLK], bb({"d4"}));
  edit_clear_square(&e, sq("d4"));
  EXPECT_EQ(e.brdS[BLK], 0u);
}

TEST(EditBoard, EditedPositionBecomesTheGamePosition) {
  log_dir_guard logs;
  edit_board_record e{};
  e.colour = WHT;
  edit_put_piece(&e, KING, sq("e1"));
  edit_put_piece(&e, ROOK, sq("h1"));
  e.colour = BLK;
  edit_put_piece(&e, KING, sq("e8"));
  the_position.stm = BLK;  // the side to move survives the edit
  setup_edited_board(&e);
  ASSERT_EQ(setup_position_legal(), 1);
  derive_castling_flags();
  initialize_edited_pos();
  EXPECT_EQ(the_position.stm, uint32_t(BLK));
  EXPECT_EQ(the_position.rootstm, uint32_t(BLK));
  EXPECT_EQ(the_position.crntply, 1u);
  EXPECT_EQ(game_plies, 0);
  EXPECT_EQ(root_move_count(prev_root_lists), 0);
  // The Black king's five steps.
  EXPECT_EQ(root_move_count(root_lists), 5);
  EXPECT_EQ(check_position_invariants(&the_position), nullptr);
}

TEST(LoadTestPosition, MoveCountsOfKnownPositions) {
  log_dir_guard logs;
  struct {
    const char* fen;
    int moves;
  } cases[] = {
      {START_FEN, 20},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 48},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 14},
      {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 6},  // in check
      {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 44},
      {"1r2k3/P7/8/8/8/8/8/1K6 w - - 0 1", 8},  // in check: four promotions on b8 and four king steps
  };
  for (auto& c : cases) {
    EXPECT_EQ(load_fen_game(c.fen), 1) << c.fen;
    EXPECT_EQ(root_move_count(root_lists), c.moves) << c.fen;
  }
}

TEST(LoadTestPosition, FenCastlingRightsAreKeptWithFewPieces) {
  log_dir_guard logs;
  // Only two pieces besides the kings: the flags come from the FEN, not
  // from a guess that the kings have castled.
  ASSERT_EQ(load_fen_game("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"), 1);
  EXPECT_EQ(the_position.pflg & (W_00 | W_000 | B_00 | B_000 | F_Ke1 | F_Ke8), 0u);
  EXPECT_EQ(move_kind_of(str2move("e1g1")), uint32_t(CASTLE_00));
  EXPECT_EQ(move_kind_of(str2move("e1c1")), uint32_t(CASTLE_000));
}

TEST(LoadTestPosition, BuiltInPositionsMatchTheirFen) {
  log_dir_guard logs;
  struct {
    int slot;
    const char* fen;
  } cases[] = {
      {31, "r3kb1r/3n1pp1/p6p/2pPp2q/Pp2N3/3B2PP/1PQ2P2/R3K2R w - - 0 1"},
      {34, "1nr5/2rbkppp/p3p3/Np6/2PRPP2/8/PKP1B1PP/3R4 b - - 0 1"},
      {40, "r3k2r/3bbp1p/p1nppp2/5P2/1p1NP3/5NP1/PPPK3P/3R1B1R b - - 0 1"},
      {46, "rn3rk1/pbppq1pp/1p2pb2/4N2Q/3PN3/3B4/PPP2PPP/R3K2R w - - 0 1"},
      {53, "6k1/5p2/3P2p1/7n/3QPP2/7q/r2N3P/6RK b - - 0 1"},
      {59, "8/3p4/p1bk3p/Pp6/1Kp1PpPp/2P2P1P/2P5/5B2 b - - 0 1"},
      {65, "8/5Bp1/4P3/6pP/1b1k1P2/5K2/8/8 w - - 0 1"},
  };
  for (auto& c : cases) {
    setup_fen(c.fen);
    const position fen_pos = the_position;
    ASSERT_EQ(load_test_position(c.slot), 1) << c.slot;
    EXPECT_EQ(the_position.hk1, fen_pos.hk1) << c.slot;
    EXPECT_EQ(the_position.stm, fen_pos.stm) << c.slot;
    EXPECT_EQ(std::memcmp(the_position.brdK, fen_pos.brdK, sizeof(bitboard) * 12), 0) << c.slot;
    EXPECT_EQ(the_position.material, fen_pos.material) << c.slot;
  }
  // Slot 31: both kings and rooks at home, so all rights stay; slot 46:
  // Black's king on g8 with the h8 rook gone has castled.
  ASSERT_EQ(load_test_position(31), 1);
  EXPECT_NE(str2move("e1g1"), 0u);
  ASSERT_EQ(load_test_position(46), 1);
  EXPECT_EQ(the_position.pflg & (F_Ke8 | F_Wh8 | B_00), F_Ke8 | F_Wh8 | B_00);
  constexpr uint32_t castling = 0x7fe;
  EXPECT_EQ(the_position.ply[1].save_pflg & castling, the_position.pflg & castling);
  for (int s = 31; s <= 65; ++s) {
    EXPECT_EQ(load_test_position(s), 1) << s;
    EXPECT_GT(root_move_count(root_lists), 0) << s;
  }
}

TEST(LoadTestPosition, EmptyAndIllegalSlotsLeaveNoRootMoves) {
  log_dir_guard logs;
  ASSERT_EQ(load_fen_game(START_FEN), 1);
  playmove(str2move("e2e4"), 1, 1);
  ASSERT_GT(root_move_count(prev_root_lists), 0);
  EXPECT_EQ(load_test_position(14), 0);
  EXPECT_EQ(root_move_count(root_lists), 0);
  EXPECT_EQ(root_move_count(prev_root_lists), 0);
  free_undo_list();
}

// The front end's set-up: what the FEN says besides the placement is what
// the game position plays with.
TEST(SetUpFenGame, KeepsEnPassantCastlingRightsAndHalfmoveClock) {
  log_dir_guard logs;
  ASSERT_EQ(parse_fen("rnbqkbnr/ppp1pppp/8/8/2Pp4/4PN2/PP1P1PPP/RNBQKB1R b KQkq c3 0 3", FEN_SLOT), 0);
  ASSERT_EQ(set_up_fen_game(), 1);
  EXPECT_EQ(move_kind_of(str2move("d4c3")), uint32_t(PXP_EP));
  EXPECT_EQ(root_move_count(prev_root_lists), 0);
  EXPECT_EQ(game_plies, 0);

  ASSERT_EQ(parse_fen("r3k2r/ppp2ppp/2n5/3pp3/3PP3/2N5/PPP2PPP/R3K2R w Kq - 0 1", FEN_SLOT), 0);
  ASSERT_EQ(set_up_fen_game(), 1);
  EXPECT_EQ(str2move("e1c1"), 0u);
  EXPECT_EQ(move_kind_of(str2move("e1g1")), uint32_t(CASTLE_00));
  play("e1g1");
  EXPECT_EQ(str2move("e8g8"), 0u);
  EXPECT_EQ(move_kind_of(str2move("e8c8")), uint32_t(CASTLE_000));
  free_undo_list();

  ASSERT_EQ(parse_fen("8/8/4k3/8/8/8/P7/4K2Q w - - 92 100", FEN_SLOT), 0);
  ASSERT_EQ(set_up_fen_game(), 1);
  EXPECT_EQ(the_position.fifty_count, 92);
  play("h1h2");
  EXPECT_EQ(the_position.fifty_count, 93);
  free_undo_list();

  // The side not to move in check: refused, with nothing left to play.
  ASSERT_EQ(parse_fen("4k3/4R3/8/8/8/8/8/4K3 w - - 0 1", FEN_SLOT), 0);
  EXPECT_EQ(set_up_fen_game(), 0);
  EXPECT_EQ(root_move_count(root_lists), 0);
}

TEST(Str2Move, Cases) {
  log_dir_guard logs;
  ASSERT_EQ(load_fen_game("r3k2r/1P6/8/8/8/8/8/R3K2R w KQkq - 0 1"), 1);
  struct {
    const char* text;
    uint32_t kind;  // 0: no move
    const char *from, *to;
  } cases[] = {
      {"e1g1", CASTLE_00, nullptr, nullptr},   // castling as the king's move
      {"e1c1", CASTLE_000, nullptr, nullptr},
      {"e1h1", 0, nullptr, nullptr},           // not a castling text
      {"b7b8q", P_PROM_H, "b7", "b8"},
      {"b7b8Q", P_PROM_H, "b7", "b8"},         // book moves may carry an upper-case letter
      {"b7b8n", P_PROM_S, "b7", "b8"},
      {"b7b8N", P_PROM_S, "b7", "b8"},
      {"b7a8r", PXW_PROM_W, "b7", "a8"},
      {"b7a8B", PXW_PROM_G, "b7", "a8"},
      {"b7b8", 0, nullptr, nullptr},           // a promotion needs its letter
      {"b7b8x", 0, nullptr, nullptr},
      {"b7b8qq", 0, nullptr, nullptr},
      {"B7b8q", 0, nullptr, nullptr},          // only the promotion letter is case-blind
      {"a1a8", WXW, "a1", "a8"},
      {"e8g8", 0, nullptr, nullptr},           // Black's move, White to move
      {"e1e3", 0, nullptr, nullptr},           // a king cannot go there
      {"", 0, nullptr, nullptr},
  };
  for (auto& c : cases) {
    const move_word m = str2move(c.text);
    EXPECT_EQ(move_kind_of(m), c.kind) << c.text;
    EXPECT_EQ(m & ~MOVE_IDENTITY_MASK, 0u) << c.text;
    if (c.from) {
      EXPECT_EQ(move_from(m), sq(c.from)) << c.text;
      EXPECT_EQ(move_to(m), sq(c.to)) << c.text;
    }
  }
  EXPECT_EQ(str2move(nullptr), 0u);
}

TEST(Str2Move, NothingOfThePreviousPositionAfterAFailedSetUp) {
  log_dir_guard logs;
  ASSERT_EQ(load_fen_game(START_FEN), 1);
  ASSERT_NE(str2move("e2e4"), 0u);
  // Kings side by side: refused, and the start position's moves are gone.
  EXPECT_EQ(load_fen_game("8/8/8/3kK3/8/8/8/8 w - - 0 1"), 0);
  EXPECT_EQ(str2move("e2e4"), 0u);
  EXPECT_EQ(str2move("e5e6"), 0u);
}

TEST(Str2Move, WhilePonderingThePositionBeforeThePredictedMove) {
  log_dir_guard logs;
  ASSERT_EQ(load_fen_game(START_FEN), 1);
  playmove(str2move("e2e4"), 1, 1);
  playmove(str2move("e7e5"), 1, 0);  // the predicted reply
  ctl_pondering = 1;
  const move_word m = str2move("d7d5");  // the opponent played another move
  ctl_pondering = 0;
  EXPECT_EQ(move_kind_of(m), uint32_t(P_MOVE));
  EXPECT_EQ(move_side(m), uint32_t(BLK));
  EXPECT_EQ(str2move("d7d5"), 0u);  // White is to move in the game position
  free_undo_list();
}

TEST(PruneIllegalMoves, PinnedPiecesAndEnPassantExposure) {
  log_dir_guard logs;
  // The g6 knight is pinned; exd6 en passant would open the fifth rank.
  ASSERT_EQ(load_fen_game("k3b3/8/6N1/q2pP2K/8/8/8/8 w - d6 0 1"), 1);
  EXPECT_EQ(str2move("e5d6"), 0u);
  EXPECT_EQ(str2move("g6e7"), 0u);
  EXPECT_EQ(str2move("g6f4"), 0u);
  EXPECT_NE(str2move("e5e6"), 0u);
  EXPECT_NE(str2move("h5h4"), 0u);
  for (const std::string& t : root_move_texts(root_lists)) EXPECT_NE(t, "0000");
}
