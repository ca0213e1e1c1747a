#include <cstring>

#include "engine/game_repetition.h"
#include "eval/pawn_hash.h"
#include "tests/engine/game_test_support.h"

namespace {

// Everything a take-back must give back.
struct game_snapshot {
  unsigned char head[POSITION_HEAD_BYTES];
  rep3_entry rep[REP3_BUCKETS][REP3_SLOTS];
  move_list_block roots, prev_roots;
  move_word last_move;
  int32_t plies;
};

void take(game_snapshot* s) {
  std::memcpy(s->head, &the_position, POSITION_HEAD_BYTES);
  std::memcpy(s->rep, the_position.rep3table, sizeof s->rep);
  s->roots = root_lists;
  s->prev_roots = prev_root_lists;
  s->last_move = the_position.ply[0].move;
  s->plies = game_plies;
}

void expect_same(const game_snapshot& a, const game_snapshot& b, const char* what) {
  EXPECT_EQ(std::memcmp(a.head, b.head, sizeof a.head), 0) << what << ": position";
  EXPECT_EQ(std::memcmp(a.rep, b.rep, sizeof a.rep), 0) << what << ": repetition table";
  EXPECT_EQ(std::memcmp(&a.roots, &b.roots, sizeof a.roots), 0) << what << ": root lists";
  EXPECT_EQ(std::memcmp(&a.prev_roots, &b.prev_roots, sizeof a.prev_roots), 0) << what << ": previous root lists";
  EXPECT_EQ(a.last_move, b.last_move) << what;
  EXPECT_EQ(a.plies, b.plies) << what;
}

// Path count of the game position in the repetition table.
uint32_t path_count() {
  const position& p = the_position;
  for (const rep3_entry& e : p.rep3table[rep3_bucket(p.hk2, p.stm)])
    if (e.key == p.hk2) return e.counts & REP3_PATH_MASK;
  return 0;
}

void play_cleared(const char* text) {
  play(text);
  rep3_clear_search_counts(&the_position);  // as before each iteration
}

}  // namespace

TEST(GameHistory, RoundTripsRestoreEverything) {
  log_dir_guard logs;
  struct {
    const char* fen;  // nullptr: a new game
    const char* move;
    uint32_t kind;
  } cases[] = {
      {nullptr, "g1f3", S_MOVE},
      {"r3k2r/pppq1ppp/2n1bn2/3pp3/3PP3/2N1BN2/PPPQ1PPP/R3K2R w KQkq - 0 1", "e1g1", CASTLE_00},
      {"r3k2r/pppq1ppp/2n1bn2/3pp3/3PP3/2N1BN2/PPPQ1PPP/R3K2R b KQkq - 0 1", "e8c8", CASTLE_000},
      {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", "e5f6", PXP_EP},
      {"r3k3/1P6/8/8/8/8/6p1/4K2R w K - 0 1", "b7a8N", PXW_PROM_S},
      {"r3k3/1P6/8/8/8/8/6p1/4K2R b Kq - 0 1", "g2h1q", PXW_PROM_H},      // ends White's castling
      {"rn2k2r/ppp2ppp/8/8/8/8/PPP3bP/RN2K2R b KQkq - 0 1", "g2h1", GXW}, // takes the h1 rook
  };
  for (auto& c : cases) {
    if (c.fen) {
      ASSERT_EQ(load_fen_game(c.fen), 1) << c.fen;
      // The game position's lists as the history lists them after a move.
      list_game_moves();
    } else {
      new_game();
    }
    const move_word m = str2move(c.move);
    EXPECT_EQ(move_kind_of(m), c.kind) << c.move;
    if (!m) continue;
    game_snapshot before, after_move, again;
    take(&before);
    const uint32_t before_flags = the_position.pflg;
    playmove(m, 1, 1);
    take(&after_move);
    EXPECT_EQ(the_position.ply[0].move, m);
    EXPECT_EQ(the_position.crntply, 1u);
    EXPECT_EQ(the_position.rootstm, the_position.stm);
    EXPECT_EQ(check_position_invariants(&the_position), nullptr) << c.move;
    EXPECT_EQ(std::memcmp(&prev_root_lists, &before.roots, sizeof prev_root_lists), 0) << c.move;
    EXPECT_GT(path_count(), 0u) << c.move;
    if (c.kind == PXW_PROM_H || c.kind == GXW) {
      EXPECT_FALSE(before_flags & F_Wh1) << c.move;
      EXPECT_TRUE(the_position.pflg & F_Wh1) << c.move;
    }

    ASSERT_EQ(backmove(), 1);
    take(&again);
    expect_same(before, again, c.move);
    EXPECT_EQ(check_position_invariants(&the_position), nullptr) << c.move;

    // And forward once more: the same position as the first time.
    playmove(m, 1, 1);
    take(&again);
    expect_same(after_move, again, c.move);
    free_undo_list();
  }
}

TEST(GameHistory, LongerLineTakenBackMoveByMove) {
  log_dir_guard logs;
  new_game();
  const char* line[] = {"e2e4", "d7d5", "e4d5", "g8f6", "f1b5", "c7c6", "d5c6", "d8a5", "c6b7", "a5b5", "b7a8q"};
  std::vector<game_snapshot> snaps(std::size(line) + 1);
  take(&snaps[0]);
  for (size_t i = 0; i < std::size(line); ++i) {
    play(line[i]);
    take(&snaps[i + 1]);
  }
  EXPECT_EQ(game_plies, int(std::size(line)));
  for (size_t i = std::size(line); i-- > 0;) {
    ASSERT_EQ(backmove(), 1);
    expect_same(snaps[i], [] {
      game_snapshot s;
      take(&s);
      return s;
    }(), line[i]);
  }
  EXPECT_EQ(backmove(), 0);  // nothing left to take back
  EXPECT_EQ(undo_list, nullptr);
}

TEST(GameHistory, NewGameCountsTheStartPosition) {
  log_dir_guard logs;
  new_game();
  EXPECT_EQ(path_count(), 1u);
  const char* there_and_back[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
  for (const char* m : there_and_back) play_cleared(m);
  EXPECT_EQ(path_count(), 2u);
  EXPECT_FALSE(the_position.pflg & F_rep_draw);
  for (const char* m : there_and_back) play_cleared(m);
  EXPECT_EQ(path_count(), 3u);
  EXPECT_TRUE(the_position.pflg & F_rep_draw);  // the third occurrence
  ASSERT_EQ(backmove(), 1);
  play_cleared("f6g8");
  EXPECT_EQ(path_count(), 3u);
  free_undo_list();
}

// Two kings' round trips bring the set-up placement back twice, so the
// search's table counts it three times; a claim counts the set-up position
// apart when it held an en-passant capture or a castling right the later
// ones lack.
TEST(GameHistory, ClaimCountsTheSetUpPositionWithItsRights) {
  log_dir_guard logs;
  const struct {
    const char* fen;
    int occurrences;
  } cases[] = {
      {"4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", 2},  // d4xe3 was possible
      {"4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1", 3},   // no pawn to take: the same position
      {"4k3/8/8/8/8/8/8/4K2R b K - 0 1", 2},     // e1-d1 ends the right
  };
  for (const auto& c : cases) {
    ASSERT_EQ(load_fen_game(c.fen), 1) << c.fen;
    list_game_moves();
    for (int round = 0; round < 2; ++round)
      for (const char* m : {"e8d8", "e1d1", "d8e8", "d1e1"}) play(m);
    EXPECT_EQ(path_count(), 3u) << c.fen;
    EXPECT_EQ(game_position_occurrences(), c.occurrences) << c.fen;
    EXPECT_EQ(game_repetition_claimable(), c.occurrences >= 3 ? 1 : 0) << c.fen;
    free_undo_list();
  }
}

// A double step played in the game counts apart only when a pawn of the
// side to move stands beside it on its rank: the pawn that follows the
// h-file (or comes before the a-file) in square order stands on the next
// rank and takes nothing. Two kings' round trips then bring the position
// after the double step back twice.
TEST(GameHistory, DoubleStepCountsApartOnlyBesideAPawn) {
  log_dir_guard logs;
  const struct {
    const char* fen;
    const char* step;
    int occurrences;
  } cases[] = {
      {"4k3/7p/8/8/P7/8/8/4K3 b - - 0 1", "h7h5", 3},   // a4 follows h5
      {"4k3/7p/8/6P1/8/8/8/4K3 b - - 0 1", "h7h5", 2},  // g5xh6 was possible
      {"4k3/p7/7P/8/8/8/8/4K3 b - - 0 1", "a7a5", 3},   // h6 comes before a5
  };
  for (const auto& c : cases) {
    ASSERT_EQ(load_fen_game(c.fen), 1) << c.fen;
    list_game_moves();
    play(c.step);
    for (int round = 0; round < 2; ++round)
      for (const char* m : {"e1d1", "e8d8", "d1e1", "d8e8"}) play(m);
    EXPECT_EQ(game_position_occurrences(), c.occurrences) << c.fen;
    EXPECT_EQ(game_repetition_claimable(), c.occurrences >= 3 ? 1 : 0) << c.fen;
    free_undo_list();
  }
}

TEST(GameHistory, BookAtStartEndsWithBlacksFirstMove) {
  log_dir_guard logs;
  new_game();
  EXPECT_EQ(book_at_start, 1);
  EXPECT_EQ(game_plies, 0);
  play("e2e4");
  EXPECT_EQ(book_at_start, 1);
  play("e7e5");
  EXPECT_EQ(book_at_start, 0);
  free_undo_list();
}

TEST(GameHistory, TakeBackLowersMovesOutOfBookUnlessPredicted) {
  log_dir_guard logs;
  new_game();
  play("e2e4");
  play("e7e5");
  moves_out_of_book = 3;
  backmove();
  EXPECT_EQ(moves_out_of_book, 2);
  ponder_takeback = 1;
  backmove();
  EXPECT_EQ(moves_out_of_book, 2);
  EXPECT_EQ(ponder_takeback, 0);
  moves_out_of_book = 0;
  new_game();
}

TEST(GameHistory, PawnHashKeptAfterOwnMoveClearedAfterReceivedMove) {
  log_dir_guard logs;
  ASSERT_EQ(pht_alloc(64), 0);
  new_game();
  play("e2e4");
  // Written through the table's store, as the evaluation writes it.
  const auto mark = [] {
    pht_entry e = pht[5];
    e.key = 0x1234;
    pht_store(5, e);
  };
  const auto marked = [] { return pht[5].key == 0x1234; };

  // The engine's own move: no rebuild, nothing cleared.
  mark();
  playmove(str2move("e7e5"), 0, 0);
  EXPECT_TRUE(marked());
  // The opponent's move: the root side is the engine's again and the phase
  // is the same, so the entries stay.
  playmove(str2move("g1f3"), 1, 0);
  EXPECT_TRUE(marked());
  // A move received while idle always clears.
  playmove(str2move("b8c6"), 1, 1);
  EXPECT_FALSE(marked());
  // A take-back clears too.
  mark();
  backmove();
  EXPECT_FALSE(marked());
  free_undo_list();
}

TEST(GameHistory, PawnHashClearedWhenTheRootSideChangesUnderIt) {
  log_dir_guard logs;
  ASSERT_EQ(pht_alloc(64), 0);
  new_game();
  play("e2e4");  // rebuilt with Black at the root
  pht_entry e{};
  e.key = 0x77;
  pht_store(7, e);
  // The engine plays both sides ("go" after its own move), then a move
  // arrives: same phase, but White is now the root side.
  playmove(str2move("e7e5"), 0, 0);
  playmove(str2move("g1f3"), 0, 0);
  EXPECT_EQ(pht[7].key, 0x77u);
  playmove(str2move("b8c6"), 1, 0);
  EXPECT_NE(pht[7].key, 0x77u);
  free_undo_list();
}

TEST(GameHistory, PhaseLogLines) {
  log_dir_guard logs;
  new_game();
  play("e2e4");
  const std::string flow = read_file_text(logs.path + "/flow.1");
  EXPECT_NE(flow.find(" == nowa faza : otwarcie\nplaymove() : przeliczam tablice zaleznie od fazy gry\n"),
            std::string::npos);
  EXPECT_NE(flow.find("playmove() : czyszczenie pht (pawn hash table) i eht (evaluate hash table)\n"),
            std::string::npos);
  backmove();
  const std::string after = read_file_text(logs.path + "/flow.1");
  EXPECT_NE(after.find("backmove() : przeliczam tablice zaleznie od fazy gry\n"), std::string::npos);
  EXPECT_NE(after.find("backmove() : czyszczenie ht, eht, pht, history\n"), std::string::npos);
}
