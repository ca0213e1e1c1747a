// Thinking output and iteration report: the console block's move numbers,
// the xboard line, the bounded saved-line stack and the report's
// percentages with empty or large counts.
#include <gtest/gtest.h>

#include <string>

#include "tests/search/analysis_fixture.h"

namespace {

// The string copies the text before the local buffer goes out of scope. Expected lines are built
// with the same move2str as the output, so these tests pin the layout around the moves, not their
// spelling.
std::string text_of(uint32_t m) {
  char t[MOVE_TEXT_MAX];
  return move2str(m, t);
}

// pos stays null until load has run, so each test calls load before it formats or pushes anything.
struct thinking_fixture : ::testing::Test {
  anatest::analysis_mode mode;
  position* pos = nullptr;
  void load(const char* fen) {
    ASSERT_TRUE(anatest::load_fen(fen));
    pos = &the_position;
    // These globals are what the expected texts are made of: depth 6 opens the line, 10 + 20 + 30
    // nodes give the total of 60, and the zeroed stopwatch gives a time of 0:00.
    iteration_depth = 6;
    reset_search_stats();
    search_stats.top_nodes = 10;
    search_stats.mid_nodes = 20;
    search_stats.qsce_nodes = 30;
    // The line printers stop at the first empty word, so moves left by an earlier test would
    // otherwise run on behind the ones a test plants.
    std::memset(pv_table, 0, sizeof pv_table);
    the_stopwatch = stopwatch_state{0, 0, 0};
  }
};

TEST_F(thinking_fixture, ConsoleBlockNumbersWhiteMoves) {
  load("4k3/8/8/8/8/8/4P3/4K2R w K - 0 1");
  const move_word w1 = make_move_word(P_MOVE, sq("e2"), sq("e4"), WHT);
  const move_word b1 = make_move_word(K_MOVE, sq("e8"), sq("d7"), BLK);
  const move_word w2 = make_move_word(W_MOVE, sq("h1"), sq("h7"), WHT);
  const move_word b2 = make_move_word(K_MOVE, sq("d7"), sq("d6"), BLK);
  pv_table[1][1] = w1;
  pv_table[1][2] = b1;
  pv_table[1][3] = w2;
  pv_table[1][4] = b2;
  char out[THINKING_LINE_MAX];
  // Scores print at half their value: 300 becomes 150 with White to move. The Black test passes
  // the same 300 and expects -150, so the console shows the score from White's side.
  format_thinking_console(out, sizeof out, 300, pos);
  const std::string s = out;
  const std::string head = "\n\n   6    150   0:00         60\n    Principal variation:\n";
  EXPECT_EQ(s.substr(0, head.size()), head);
  EXPECT_EQ(s.substr(head.size()), "     1. " + text_of(w1) + " " + text_of(b1) + "  2. " + text_of(w2) + " " +
                                       text_of(b2) + " \n");
}

// With Black to move, the dots stand in for White's half of move 1, and the first White move after
// it opens number 2.
TEST_F(thinking_fixture, ConsoleBlockForBlackStartsWithThePlaceholder) {
  load("4k3/4p3/8/8/8/8/8/4K2R b K - 0 1");
  const move_word b1 = make_move_word(P_MOVE, sq("e7"), sq("e5"), BLK);
  const move_word w2 = make_move_word(K_MOVE, sq("e1"), sq("d2"), WHT);
  pv_table[1][1] = b1;
  pv_table[1][2] = w2;
  char out[THINKING_LINE_MAX];
  format_thinking_console(out, sizeof out, 300, pos);
  const std::string s = out;
  EXPECT_NE(s.find("   -150 "), std::string::npos);
  EXPECT_NE(s.find("     1. ......   " + text_of(b1) + "  2. " + text_of(w2) + " \n"), std::string::npos);
}

TEST_F(thinking_fixture, ConsoleBlockBreaksAfterSixWords) {
  load("4k3/8/8/8/8/8/4P3/4K2R w K - 0 1");
  const move_word a = make_move_word(K_MOVE, sq("e1"), sq("d1"), WHT);
  const move_word b = make_move_word(K_MOVE, sq("e8"), sq("d8"), BLK);
  // Odd words are White's and even ones Black's, so words 1 to 6 fill moves 1 to 3. The line break
  // then falls just before "4.", which is the text searched for below.
  for (int k = 1; k <= 8; ++k) pv_table[1][k] = k % 2 ? a : b;
  char out[THINKING_LINE_MAX];
  format_thinking_console(out, sizeof out, 0, pos);
  const std::string s = out;
  const std::string sixth = text_of(b) + " \n     4. ";
  EXPECT_NE(s.find(sixth), std::string::npos) << s;
}

TEST_F(thinking_fixture, XboardLineAndPonderedMove) {
  load("4k3/8/8/8/8/8/4P3/4K2R w K - 0 1");
  const move_word w1 = make_move_word(W_MOVE, sq("h1"), sq("h8"), WHT);
  pv_table[1][1] = w1;
  pv_table[1][2] = MARK_HT;
  char out[THINKING_LINE_MAX];
  // Halving -101 drops the remainder towards zero and gives -50, not -51. The table mark in the
  // second word is printed like a move and ends the line.
  format_thinking_xboard(out, sizeof out, -101, pos);
  EXPECT_EQ(std::string(out), " 6 -50 0 60 " + text_of(w1) + " " + text_of(MARK_HT) + "\n");

  // While pondering: the assumed move in brackets, a pawn move without its
  // leading blank, castling as 0-0.
  ctl_pondering = 1;
  // While pondering, the assumed opponent's move is read from ply 0 and not from the principal
  // variation, which is why the test changes it there between the two calls.
  pos->ply[0].move = make_move_word(P_MOVE, sq("e7"), sq("e5"), BLK);
  format_thinking_xboard(out, sizeof out, 0, pos);
  // move2str may pad a pawn move with blanks on either side. Both are stripped here, because the
  // brackets hold the bare move.
  std::string pawn = text_of(pos->ply[0].move);
  while (!pawn.empty() && pawn.back() == ' ') pawn.pop_back();
  if (!pawn.empty() && pawn[0] == ' ') pawn.erase(0, 1);
  EXPECT_NE(std::string(out).find(" 6 0 0 60 [" + pawn + "]   "), std::string::npos) << out;
  pos->ply[0].move = make_move_word(CASTLE_00, 0, 0, BLK);
  format_thinking_xboard(out, sizeof out, 0, pos);
  EXPECT_NE(std::string(out).find("[0-0]"), std::string::npos) << out;
  ctl_pondering = 0;
}

TEST_F(thinking_fixture, XboardLineOnlyWithPost) {
  load("4k3/8/8/8/8/8/4P3/4K2R w K - 0 1");
  pv_table[1][1] = make_move_word(W_MOVE, sq("h1"), sq("h8"), WHT);
  // A marker text shows that nothing was written: with post_enabled at 0 the call must leave the
  // last line as it was.
  std::strcpy(last_thinking_line, "kept");
  post_enabled = 0;
  uint32_t listed = 0;
  print_thinking(10, 1, 0, &listed, pos);
  EXPECT_STREQ(last_thinking_line, "kept");
}

TEST_F(thinking_fixture, SavedLineStackKeepsTheNewestOnTopWhenFull) {
  load("4k3/8/8/8/8/8/4P3/4K2R w K - 0 1");
  clear_pvstack();
  // Five pushes more than the stack holds, with scores counting up from 0. Once it is full, a push
  // overwrites the top slot: the top ends with the last score, PVSTACK_SIZE + 4, while the slot
  // below keeps its own, PVSTACK_SIZE - 2.
  for (int i = 0; i < PVSTACK_SIZE + 5; ++i) pvstack_push(1, i, uint32_t(i + 1), pos);
  EXPECT_EQ(pvstack.sp, PVSTACK_SIZE);
  ASSERT_NE(pvstack_top(), nullptr);
  EXPECT_EQ(pvstack_top()->score, PVSTACK_SIZE + 4);
  EXPECT_EQ(pvstack.pvelm[PVSTACK_SIZE - 2].score, PVSTACK_SIZE - 2);
  clear_pvstack();
  EXPECT_EQ(pvstack_top(), nullptr);
}

TEST_F(thinking_fixture, ReportSharesSurviveZeroAndLargeCounts) {
  load("4k3/8/8/8/8/8/4P3/4K2R w K - 0 1");
  // 50,000,000 times 100 is 5,000,000,000, above the 32-bit limit of about 4.29 billion. A count
  // of tries of 0 divides as 1, so 5 of 0 reads 500 and 3 of 0 reads 300.0.
  EXPECT_EQ(report_int_share(50000000u, 100000000u), 50u);  // 32-bit product would wrap
  EXPECT_EQ(report_int_share(5, 0), 500u);
  EXPECT_DOUBLE_EQ(report_share(3, 0), 300.0);
  search_stats.cut_ht = 50000000u;
  search_stats.ht_cut_tries = 100000000u;
  search_stats.cut_null = 7;
  search_stats.null_tries = 0;
  char out[4096];
  // Times go in as milliseconds: 60 nodes in 1050 ms are 57 per second, and 60 in 2000 ms are 30.
  // The node shares are parts of the same 60, so 10 gives 16.7%.
  format_iteration_info(out, sizeof out, -200, 1050, 2000, 60, 0, pos);
  const std::string s = out;
  EXPECT_NE(s.find("\n =============================== Iteration info ( 6)===========================\n"),
            std::string::npos);
  EXPECT_NE(s.find(" cut-ht=50000000(50%)  cut-null=7(700.0%)\n"), std::string::npos) << s;
  EXPECT_NE(s.find(" top-nodes=10(16.7%)  mid-nodes=20(33.3%)\n"), std::string::npos);
  EXPECT_NE(s.find(" iter-nodes=60  iter-time=1.05s  iter-nps=57\n"), std::string::npos) << s;
  EXPECT_NE(s.find(" all-nodes=60  all-time=2.00s  all-nps=30\n"), std::string::npos) << s;
  EXPECT_EQ(s.substr(s.size() - 80), " " + std::string(78, '=') + "\n");
  // The depth is padded to two places, so a depth of 12 takes the blank that stood before the 6.
  iteration_depth = 12;
  format_iteration_info(out, sizeof out, -200, 1, 1, 60, 0, pos);
  EXPECT_NE(std::string(out).find("Iteration info (12)="), std::string::npos);
}

TEST_F(thinking_fixture, ReportFitsASmallBuffer) {
  load("4k3/8/8/8/8/8/4P3/4K2R w K - 0 1");
  char out[40];
  // The result is the length really written, not the length the full report would need, so out[n]
  // is inside the buffer and holds the terminator.
  const size_t n = format_iteration_info(out, sizeof out, 0, 1, 1, 0, 0, pos);
  EXPECT_LT(n, sizeof out);
  EXPECT_EQ(out[n], '\0');
}

}  // namespace
