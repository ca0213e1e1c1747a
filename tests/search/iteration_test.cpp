// The iteration function: per-depth settings, acceptance of the line, and
// reproducible node counts, lines and scores in one process and in two.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/search/analysis_fixture.h"

namespace {

TEST(Iteration, UpperPliesForEachDepth) {
  // Entries 0 to 3 only pad the table so that the index equals the depth. The loop starts at 4,
  // the lowest depth checked.
  const uint32_t expected[30] = {0, 0, 0, 0, 2, 2, 3, 4, 4, 4, 4, 4, 5, 6, 7, 8, 9,
                                 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  for (uint32_t j = 4; j <= 29; ++j) EXPECT_EQ(upper_plies_for_depth(j), expected[j]) << j;
}

TEST(Iteration, SetsTheDepthSettingsAndKeepsTheScores) {
  anatest::analysis_mode mode;
  ASSERT_TRUE(anatest::load_fen("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3"));
  search_progress sp;
  // A fresh progress record makes node_sum below equal to the nodes of this single iteration.
  search_progress_start(&sp);
  iteration_result r{};
  const uint32_t parity = root_time_parity;
  run_iteration(6, &sp, &r, &the_position);
  EXPECT_EQ(iteration_depth, 6u);
  // These three settings all follow upper_plies_for_depth, which gives 3 for depth 6.
  EXPECT_EQ(MTPLY, 3u);
  EXPECT_EQ(SSPLIT, 3u);
  EXPECT_EQ(GTM, 3u);
  EXPECT_EQ(max_ply, 35u);
  // Each run must change the parity, so the test compares it with the value read before the call
  // instead of a fixed number.
  EXPECT_NE(root_time_parity, parity);
  EXPECT_EQ(r.accepted, 1);
  EXPECT_EQ(saved_pv_table[1][1], pv_table[1][1]);
  EXPECT_EQ(sp.last_score, r.score);
  EXPECT_EQ(sp.node_sum, r.nodes);
  // The killers of plies 2 and deeper are gone; plies 0 and 1 keep theirs.
  for (int p = 2; p < PLY_RECORDS; ++p) EXPECT_EQ(kt[p][0], 0u) << p;
  // The score is copied because the next call overwrites r. That call must leave the negated
  // earlier score in neg_prevscore, even though its depth is lower.
  const int32_t first = r.score;
  run_iteration(4, &sp, &r, &the_position);
  EXPECT_EQ(neg_prevscore, -first);
}

TEST(Iteration, AStoppedIterationKeepsTheSavedLine) {
  anatest::analysis_mode mode;
  ASSERT_TRUE(anatest::load_fen("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3"));
  search_progress sp;
  search_progress_start(&sp);
  iteration_result r{};
  run_iteration(4, &sp, &r, &the_position);
  ASSERT_EQ(r.accepted, 1);
  // This is the first move of the accepted depth 4 line, which the stopped iteration has to leave
  // in both tables.
  const uint32_t kept = saved_pv_table[1][1];
  // The flag is set before the call, so depth 5 starts with a stop already requested. It must be
  // cleared afterwards, or later searches in this process would stop too.
  ctl_stopnow = 1;
  run_iteration(5, &sp, &r, &the_position);
  ctl_stopnow = 0;
  EXPECT_EQ(r.accepted, 0);
  EXPECT_EQ(r.score, NO_SCORE);
  // The working table must hold the saved move again, so a caller can still read a usable line
  // from it after a stop.
  EXPECT_EQ(pv_table[1][1], kept);
  EXPECT_EQ(saved_pv_table[1][1], kept);
}

// The line of flow.1 just before the first line that starts with text.
std::string line_before(const std::string& log, const std::string& text) {
  // The match begins at the newline that ends the wanted line. In "A\nB\nC" with text "C", at is
  // 3, the newline before it is at 1, and the result is the one character "B". Text on the very
  // first line is not found, since no newline stands before it.
  const size_t at = log.find("\n" + text);
  if (at == std::string::npos) return "(no line " + text + ")";
  const size_t start = log.rfind('\n', at - 1);
  return log.substr(start == std::string::npos ? 0 : start + 1,
                    at - (start == std::string::npos ? 0 : start + 1));
}

bool is_stamp(const std::string& line) {
  // The length test comes first because size() - 5 would wrap around on a shorter line. The two
  // markers take 10 characters, so at least 3 must stand between them.
  return line.size() > 12 && line.compare(0, 5, "===> ") == 0 &&
         line.compare(line.size() - 5, 5, " <===") == 0;
}

TEST(Iteration, SavedAndMissingLinesAreTimeStamped) {
  anatest::analysis_mode mode;
  search_progress sp;
  search_progress_start(&sp);
  iteration_result r{};
  ASSERT_TRUE(anatest::load_fen("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3"));
  run_iteration(4, &sp, &r, &the_position);
  // The stopped depth 5 run produces the log entry for a missing line, between the two entries for
  // saved ones.
  ctl_stopnow = 1;
  run_iteration(5, &sp, &r, &the_position);
  ctl_stopnow = 0;
  // Mated at the root: the first depth that ends on a mate score.
  ASSERT_TRUE(anatest::load_fen("k7/1Q6/1K6/8/8/8/8/8 b - - 0 1"));
  search_progress_start(&sp);
  // The black king on a8 is in check from the queen on b7, which its own king protects, so there
  // is no legal move.
  run_iteration(16, &sp, &r, &the_position);
  ASSERT_EQ(r.mate_line, 1);
  // The log is read while mode still exists, because its folder path comes from that object.
  std::ifstream in(mode.logs.path + "/flow.1", std::ios::binary);
  const std::string log{std::istreambuf_iterator<char>(in), {}};
  for (const char* text :
       {"       zapisano PV  4\n", "       brak PV z biezacej iteracji  5", "       zapisano PV 16 (mat)\n"})
    EXPECT_TRUE(is_stamp(line_before(log, text))) << text << " follows: " << line_before(log, text);
}

TEST(Iteration, SameSearchTwiceInOneProcess) {
  const char* fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
  const anatest::analysis a = anatest::analyse(fen, 6);
  const anatest::analysis b = anatest::analyse(fen, 6);
  // Depths 4, 5 and 6 give three iterations. Both size checks are assertions because the loop
  // indexes both results.
  ASSERT_EQ(a.its.size(), 3u);
  ASSERT_EQ(a.its.size(), b.its.size());
  for (size_t i = 0; i < a.its.size(); ++i) {
    // Equal node counts are the strictest check here: state left over from the first search could
    // change the tree while score and move stay the same.
    EXPECT_EQ(a.its[i].nodes, b.its[i].nodes) << i;
    EXPECT_EQ(a.its[i].score, b.its[i].score) << i;
    EXPECT_EQ(a.lines[i], b.lines[i]) << i;
  }
  EXPECT_EQ(a.best, b.best);
}

// The analysis tool next to this test program's build folder.
std::string analyse_tool() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  // Two steps up from the program file: build/tests/program leads to build/analyse. An empty
  // result tells the callers to skip their test.
  const auto tool = exe.parent_path().parent_path() / "analyse";
  return std::filesystem::exists(tool, ec) ? tool.string() : "";
}

// The tool's output with the time field of each thinking line dropped.
std::string run_tool(const std::string& tool, const std::string& args, int* status) {
  anatest::analysis_mode mode;  // its log folder doubles as the working folder
  const std::string cmd = "cd '" + mode.logs.path + "' && '" + tool + "' " + args + " 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  // If the pipe cannot be opened, status keeps the caller's -1, which fails the exit checks.
  if (!p) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) {
    std::string line = buf;
    if (line.size() > 1 && line[0] == ' ') {
      // " depth score time nodes ...": keep all but the third field.
      size_t a = line.find(' ', 1), b = a == std::string::npos ? a : line.find(' ', a + 1);
      // In " 4 35 12 900" the spaces a, b and c are at 2, 5 and 8. Cutting from b to c leaves " 4
      // 35 900". The time must go because it differs between runs of the same search. Fields need
      // single spaces between them, and a line with fewer fields stays whole.
      size_t c = b == std::string::npos ? b : line.find(' ', b + 1);
      if (c != std::string::npos) line = line.substr(0, b) + line.substr(c);
    }
    out += line;
  }
  *status = pclose(p);
  return out;
}

TEST(Iteration, SameSearchInTwoProcesses) {
  const std::string tool = analyse_tool();
  if (tool.empty()) GTEST_SKIP() << "analyse not built";
  const std::string args = "'r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3' 6";
  // A wait status of 0 means a normal exit with code 0, so these need no decoding, unlike the
  // refusals below.
  int s1 = -1, s2 = -1;
  const std::string a = run_tool(tool, args, &s1);
  const std::string b = run_tool(tool, args, &s2);
  EXPECT_EQ(s1, 0);
  EXPECT_EQ(s2, 0);
  EXPECT_EQ(a, b);
  EXPECT_NE(a.find("\nbest "), std::string::npos) << a;
  // One thinking line per iteration, then the result.
  EXPECT_EQ(std::count(a.begin(), a.end(), '\n'), 4) << a;
}

TEST(Iteration, ToolRefusesBadInput) {
  const std::string tool = analyse_tool();
  if (tool.empty()) GTEST_SKIP() << "analyse not built";
  // In order: a board without kings, text that is no FEN, depths just below and above the range 4
  // to 29, a depth that is no number, and no depth at all.
  const char* bad[] = {"'8/8/8/8/8/8/8/8 w - - 0 1' 5", "'not a fen' 5", "'4k3/8/8/8/8/8/8/4K3 w - - 0 1' 3",
                       "'4k3/8/8/8/8/8/8/4K3 w - - 0 1' 30", "'4k3/8/8/8/8/8/8/4K3 w - - 0 1' x",
                       "'4k3/8/8/8/8/8/8/4K3 w - - 0 1'"};
  for (const char* args : bad) {
    int status = -1;
    const std::string out = run_tool(tool, args, &status);
    // WEXITSTATUS has meaning only after a normal exit, so WIFEXITED is tested first and a crash
    // cannot pass as a refusal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args << ": " << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << args << ": " << out;
  }
}

}  // namespace
