#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "book_test_util.h"
#include "engine/engine.h"
#include "tests/support/fixtures.h"

namespace {

// Six short games. From the start: e2e4 (1-0, 0-1, draw), d2d4 (1-0),
// c2c4 and a2a3 (0-1 each), so the start record needs a continuation
// record. After 1. e4 Black has e7e5 (1-0, 0-1) and c7c5 (draw). The last
// game ends with a promotion.
const char* const games_pgn =
    "[Event \"a\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 Nc6 1-0\n\n"
    "[Event \"b\"]\n[Result \"0-1\"]\n\n1. e4 e5 2. Nf3 Nf6 0-1\n\n"
    "[Event \"c\"]\n[Result \"1/2-1/2\"]\n\n1. e4 c5 1/2-1/2\n\n"
    "[Event \"d\"]\n[Result \"1-0\"]\n\n1. d4 d5 2. c4 dxc4 3. e4 b5 4. a4 c6 5. axb5 cxb5 6. Nc3 b4 "
    "7. Nb5 a6 8. Nc7+ Qxc7 9. Bxc4 b3 10. Qxb3 Qc6 11. Qb7 Nd7 12. Qxa8 1-0\n\n"
    "[Event \"e\"]\n[Result \"0-1\"]\n\n1. c4 e5 0-1\n\n"
    "[Event \"f\"]\n[Result \"0-1\"]\n\n1. a3 h5 2. g4 hxg4 3. e3 g3 4. Be2 gxh2 5. Bf3 hxg1=Q 0-1\n";

struct candidate_view {
  std::string text;
  int w, b, d;
  double weight;
};

std::vector<candidate_view> candidates() {
  std::vector<candidate_view> out;
  for (const book_candidate* c = book_candidates; c; c = c->next)
    out.push_back({c->text, c->white_wins, c->black_wins, c->draws, c->weight});
  return out;
}

std::string next_move(int* rc) {
  char text[BOOK_MOVE_TEXT] = "junk";
  *rc = opening_request(OPN_NEXT_MOVE, text);
  return text;
}

void play_text(const char* t) {
  const move_word m = str2move(t);
  ASSERT_NE(m, 0u) << t;
  playmove(m, 1, 1);
}

int stack_depth() {
  int n = 0;
  for (const book_pos_node* p = book_stack; p; p = p->below) ++n;
  return n;
}

// A book built from the games above, open as in play.
struct play_book {
  book_dir dir;
  play_book() {
    const std::string pgn = dir.file("games.pgn");
    book_dir::write_text(pgn, games_pgn);
    EXPECT_EQ(init_opening(dir.path.c_str(), dir.path.c_str()), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(add_pgn_file(pgn.c_str()), 0);
    testing::internal::GetCapturedStdout();
    close_opening();
    EXPECT_EQ(init_opening(dir.path.c_str(), dir.path.c_str()), 0);
  }
  ~play_book() {
    free_undo_list();
    close_opening();
  }
};

}  // namespace

TEST(BookChoice, Weights) {
  book_candidate c[4] = {};
  c[0].white_wins = 10;
  c[1].black_wins = 10;
  c[2].white_wins = 3;
  c[2].black_wins = 1;
  c[0].next = &c[1];
  c[1].next = &c[2];
  c[2].next = &c[3];  // c[3]: no games
  compute_move_weights(c, 0);
  EXPECT_NEAR(c[0].weight, 200 * std::pow(10.0, 0.65), 1e-9);
  EXPECT_NEAR(c[0].weight, 893.4, 0.05);
  EXPECT_EQ(c[1].weight, 0.01);
  EXPECT_NEAR(c[2].weight, 369.3, 0.05);
  EXPECT_EQ(c[3].weight, 0.01);
  compute_move_weights(c, 1);
  EXPECT_NEAR(c[2].weight, 123.1, 0.05);
  EXPECT_EQ(c[0].weight, 0.01);
}

TEST(BookChoice, PickTakesEveryUsableCandidateOnceAndNoneBelowOne) {
  book_candidate c[3] = {};
  c[0].weight = 5;
  c[1].weight = 0.5;
  c[2].weight = 7;
  c[0].next = &c[1];
  c[1].next = &c[2];
  book_candidate* a = pick_weighted_move(c, book_weight_total(c));
  book_candidate* b = pick_weighted_move(c, book_weight_total(c));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_NE(a, &c[1]);
  EXPECT_NE(b, &c[1]);
  EXPECT_EQ(book_weight_total(c), 0);
  EXPECT_EQ(pick_weighted_move(c, book_weight_total(c)), nullptr);
  EXPECT_EQ(pick_weighted_move(nullptr, 10), nullptr);
  // The largest draw still falls inside the scale.
  EXPECT_EQ(book_pick_point(RAND_MAX, 12), 11);
  EXPECT_EQ(book_pick_point(0, 12), 0);
}

TEST(BookPlay, ResetBeforeTheBookIsOpened) {
  book_dir dir;
  close_opening();
  book_state = BOOK_NO_GAME;
  // The speed measurement's new game comes before the book is opened.
  new_game();
  EXPECT_EQ(book_state, BOOK_NEW_GAME);
  EXPECT_EQ(stack_depth(), 1);
  EXPECT_EQ(book_plies, 0);
  EXPECT_EQ(book_result, 2);
  EXPECT_EQ(dir.err_log(), "");
  // The start-up order: a new game first, the book opened afterwards.
  play_book book;
  int rc;
  const std::string m = next_move(&rc);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(m == "e2e4" || m == "d2d4") << m;
  EXPECT_EQ(book_state, BOOK_MOVE_GIVEN);
}

TEST(BookPlay, FollowsAGameThroughTheBook) {
  play_book book;
  new_game();
  EXPECT_EQ(book_state, BOOK_NEW_GAME);

  // Start: three stored moves, the third in a continuation record.
  int rc;
  std::string first = next_move(&rc);
  ASSERT_EQ(rc, 0);
  std::vector<candidate_view> cs = candidates();
  ASSERT_EQ(cs.size(), 4u);
  EXPECT_EQ(cs[0].text, "e2e4");
  EXPECT_EQ(cs[1].text, "d2d4");
  EXPECT_EQ(cs[2].text, "c2c4");
  EXPECT_EQ(cs[3].text, "a2a3");
  EXPECT_EQ(cs[0].w, 1);
  EXPECT_EQ(cs[0].b, 1);
  EXPECT_EQ(cs[0].d, 1);
  EXPECT_EQ(cs[1].w, 1);
  EXPECT_EQ(cs[1].b + cs[1].d, 0);
  EXPECT_EQ(cs[2].b, 1);
  EXPECT_EQ(cs[2].weight, 0.01);  // lost its only game: never offered
  const double e4_weight = 100 * std::pow(3.0, 0.65), d4_weight = 200;
  if (first == "e2e4") {
    EXPECT_EQ(cs[0].weight, 0);
    EXPECT_EQ(cs[1].weight, d4_weight);
    EXPECT_EQ(book_weight_sum, 200);
  } else {
    ASSERT_EQ(first, "d2d4");
    EXPECT_NEAR(cs[0].weight, e4_weight, 1e-9);
    EXPECT_EQ(cs[1].weight, 0);
    EXPECT_EQ(book_weight_sum, 204);
  }
  // Asked again: the other usable move; then nothing is left to draw.
  std::string second = next_move(&rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(second, first);
  EXPECT_TRUE(second == "e2e4" || second == "d2d4") << second;
  EXPECT_EQ(book_tries, 2);
  std::string third = next_move(&rc);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(third, "");
  EXPECT_EQ(book_state, BOOK_ALL_OFFERED);
  EXPECT_NE(book.dir.err_log().find("warning : opening_request() 16 - OPN_NEXT_MOVE!\n"), std::string::npos);
  next_move(&rc);
  EXPECT_EQ(rc, -1);
  EXPECT_NE(book.dir.err_log().find("warning : opening_request() 17 - OPN_NEXT_MOVE!\n"), std::string::npos);

  // 1. e4: Black's two moves are both usable.
  play_text("e2e4");
  EXPECT_EQ(book_state, BOOK_MOVE_MADE);
  EXPECT_EQ(book_plies, 1);
  EXPECT_EQ(book_candidates, nullptr);
  std::string a = next_move(&rc);
  EXPECT_EQ(rc, 0);
  cs = candidates();
  ASSERT_EQ(cs.size(), 2u);
  EXPECT_EQ(cs[0].text, "e7e5");
  EXPECT_EQ(cs[1].text, "c7c5");
  std::string b = next_move(&rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(a, b);
  next_move(&rc);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(book_state, BOOK_ALL_OFFERED);
  EXPECT_NE(book.dir.err_log().find("warning : opening_request() 15 - OPN_NEXT_MOVE!\n"), std::string::npos);

  // Out of the book with an unknown reply: no move, no log line, and the
  // book still follows the game.
  play_text("a7a6");
  const std::string log_before = book.dir.err_log();
  next_move(&rc);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(book_state, BOOK_NO_MOVE);
  EXPECT_EQ(book.dir.err_log(), log_before);
  play_text("g1f3");
  EXPECT_EQ(book_state, BOOK_MOVE_MADE);
  EXPECT_EQ(book_plies, 3);
  EXPECT_EQ(stack_depth(), 4);

  // Back into the book after two take-backs.
  ASSERT_EQ(backmove(), 1);
  ASSERT_EQ(backmove(), 1);
  EXPECT_EQ(book_state, BOOK_MOVE_TAKEN_BACK);
  EXPECT_EQ(book_plies, 1);
  EXPECT_EQ(stack_depth(), 2);
  const std::string again = next_move(&rc);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(again == "e7e5" || again == "c7c5") << again;
  EXPECT_EQ(book_state, BOOK_MOVE_GIVEN);

  // Along the first game: 1... e5 2. Nf3 leaves Nc6 (won by White) and Nf6.
  play_text("e7e5");
  play_text("g1f3");
  EXPECT_EQ(next_move(&rc), "g8f6");
  EXPECT_EQ(rc, 0);
  cs = candidates();
  ASSERT_EQ(cs.size(), 2u);
  EXPECT_EQ(cs[0].text, "b8c6");
  EXPECT_EQ(cs[0].weight, 0.01);
}

TEST(BookPlay, UpperCasePromotionLetterIsOffered) {
  play_book book;
  new_game();
  for (const char* m : {"a2a3", "h7h5", "g2g4", "h5g4", "e2e3", "g4g3", "f1e2", "g3h2", "e2f3"}) play_text(m);
  int rc;
  const std::string m = next_move(&rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(m, "h2g1Q");  // stored as imported
  EXPECT_EQ(move_kind_of(str2move(m.c_str())), uint32_t(PXS_PROM_H));
}

TEST(BookPlay, ResultClosesTheGameUntilTheNextReset) {
  play_book book;
  new_game();
  play_text("e2e4");
  int result = 1;
  EXPECT_EQ(opening_request(OPN_RECEIVE_RESULT, &result), 0);
  EXPECT_EQ(book_state, BOOK_NO_GAME);
  EXPECT_EQ(book_result, 1);
  int rc;
  next_move(&rc);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(book_state, BOOK_OUT);
  EXPECT_NE(book.dir.err_log().find("opening_request() 10 - OPN_NEXT_MOVE!\n"), std::string::npos);
  EXPECT_EQ(opening_request(OPN_MAKE_MOVE, const_cast<char*>("e7e5")), -1);
  EXPECT_NE(book.dir.err_log().find("opening_request() 02 - OPN_MAKE_MOVE!\n"), std::string::npos);
  EXPECT_EQ(opening_request(OPN_BACK_MOVE, nullptr), -1);
  EXPECT_EQ(book_state, BOOK_OUT);
  EXPECT_NE(book.dir.err_log().find("opening_request() 21 - OPN_BACK_MOVE!\n"), std::string::npos);
  EXPECT_EQ(opening_request(OPN_RECEIVE_RESULT, &result), 0);
  EXPECT_EQ(opening_request(0, nullptr), 0);
  EXPECT_EQ(opening_request(6, nullptr), 0);
  EXPECT_EQ(book_state, BOOK_OUT);
  EXPECT_EQ(opening_request(OPN_RESET_GAME, nullptr), 0);
  EXPECT_EQ(book_state, BOOK_NEW_GAME);
}

TEST(BookPlay, BackMoveRightAfterAResetLeavesTheBook) {
  play_book book;
  new_game();
  EXPECT_EQ(opening_request(OPN_BACK_MOVE, nullptr), -1);
  EXPECT_EQ(book_state, BOOK_OUT);
  const std::string log = book.dir.err_log();
  const size_t at = log.find("get_pos_from_stack() 02\n");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(log.find("opening_request() 19 - OPN_BACK_MOVE!\n", at), std::string::npos);
}

TEST(BookPlay, SetPositionFollowsFromThere) {
  play_book book;
  // The position after 1. e4 e5 2. Nf3 set up directly: the book knows it.
  setup_fen("rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 0 1");
  ASSERT_EQ(load_test_position(FEN_SLOT), 1);
  EXPECT_EQ(opening_request(OPN_SET_POSITION, &the_position), 0);
  EXPECT_EQ(book_state, BOOK_POSITION_SET);
  EXPECT_EQ(stack_depth(), 1);
  int rc;
  const std::string m = next_move(&rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(m, "g8f6");
}

TEST(BookPlay, HeaderIsWrittenOnlyWhenItChanged) {
  play_book book;
  new_game();
  // The header on disk matches the one in memory: a read-only stream is
  // enough, nothing is written.
  FILE* kept = idx_file.file;
  FILE* read_only = std::fopen(book.dir.file("idx").c_str(), "rb");
  ASSERT_NE(read_only, nullptr);
  idx_file.file = read_only;
  int result = 0;
  EXPECT_EQ(opening_request(OPN_RECEIVE_RESULT, &result), 0);
  EXPECT_EQ(book_state, BOOK_NO_GAME);
  // A header that differs must be written, which the read-only stream refuses.
  new_game();
  ++the_idx_header.sorted;
  EXPECT_EQ(opening_request(OPN_RECEIVE_RESULT, &result), -1);
  EXPECT_NE(book.dir.err_log().find("opening_request() 26 Pliki opening book sa niespojne!\n"), std::string::npos);
  --the_idx_header.sorted;
  idx_file.file = kept;
  std::fclose(read_only);
}

TEST(BookPlay, NewBookHeaderReachesTheDiskWithTheResult) {
  book_dir dir;
  ASSERT_EQ(init_opening(dir.path.c_str(), dir.path.c_str()), 0);
  new_game();
  int result = -1;
  EXPECT_EQ(opening_request(OPN_RECEIVE_RESULT, &result), 0);
  // A new book's index is written in its work copy; "idx" stays empty (a
  // new book again if the engine is killed) until closing puts it in place.
  EXPECT_EQ(book_dir::read_text(dir.file("idx")).size(), 0u);
  auto count_in = [&](const char* name) {
    const std::string idx = book_dir::read_text(dir.file(name));
    if (idx.size() < 16u) return -1;
    idx_header h;
    decode_idx_header(reinterpret_cast<const unsigned char*>(idx.data()), &h);
    return int(h.count);
  };
  EXPECT_EQ(count_in("idx.new"), 1);
  close_opening();
  EXPECT_EQ(count_in("idx"), 1);
}

TEST(BookPlay, LoopingContinuationLinksEndTheBookForTheGame) {
  play_book book;
  // The start record's continuation record links back to the start record.
  dat_entry start{}, cont{};
  ASSERT_EQ(read_dat_entry(&dat_file, 0, &start), 0);
  ASSERT_EQ(start.moves[2][0], '!');
  const int32_t n = dat_link(&start);
  ASSERT_EQ(read_dat_entry(&dat_file, uint32_t(n), &cont), 0);
  set_dat_link(&cont, 0);
  ASSERT_EQ(write_dat_entry(&dat_file, uint32_t(n), &cont), 0);
  new_game();
  int rc;
  EXPECT_EQ(next_move(&rc), "");
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(book_state, BOOK_OUT);
  EXPECT_EQ(book_candidates, nullptr);
  EXPECT_NE(book.dir.err_log().find("opening_request() 12 - OPN_NEXT_MOVE!\n"), std::string::npos);
  // Moves are no longer followed until the next game.
  play_text("e2e4");
  EXPECT_EQ(book_state, BOOK_OUT);
  new_game();
  EXPECT_EQ(book_state, BOOK_NEW_GAME);
}

TEST(BookPlay, SlotTextsWithoutTerminatorAreBounded) {
  play_book book;
  // A damaged slot of six letters and no NUL: read as six characters at
  // most, not a move of the game position, so dropped.
  dat_entry start{};
  ASSERT_EQ(read_dat_entry(&dat_file, 0, &start), 0);
  std::memcpy(start.moves[1], "d2d4qq", DAT_SLOT_SIZE);
  ASSERT_EQ(write_dat_entry(&dat_file, 0, &start), 0);
  new_game();
  int rc;
  EXPECT_EQ(next_move(&rc), "e2e4");
  EXPECT_EQ(rc, 0);
  const std::vector<candidate_view> cs = candidates();
  ASSERT_EQ(cs.size(), 3u);  // e2e4, then c2c4 and a2a3 from the continuation record
  EXPECT_EQ(cs[1].text, "c2c4");
}
