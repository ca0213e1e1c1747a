// A draw the opponent's move makes claimable (the hundredth reversible ply,
// or a position's third occurrence) is claimed at once when the engine is
// behind or level; ahead, it plays a mate, or a pawn move or capture that
// keeps it ahead, instead. Each case is a session in xboard's line orders
// (lines sent back to back) on its own engine; the cases run side by side.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/claim_steps.h"
#include "tests/engine/protocol_harness.h"

namespace {

const std::string WHITE_MATES = "1-0 {White mates}";

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

const std::vector<std::string> START = {"xboard", "new", "force", "easy", "level 0 5 0"};
const std::vector<std::string> SHORT_CLOCKS = {"time 1000", "otim 1000"};
std::vector<std::string> short_clocks_then(const std::string& line) { return then(SHORT_CLOCKS, {line}); }

// White Kd4 Rh1 against Kd6, White to move, then 98 plies that repeat
// nothing: White's king ends on h5, the rook on d3, Black's king on h8.
// After h5g6 and h8g8, the hundredth reversible ply, d3d8 mates.
std::vector<std::string> rook_mate_on_the_hundredth_ply() {
  const std::vector<std::string> plies = words(
      "h1h2 d6c7 d4e4 c7b8 h2h7 b8a8 e4d4 a8b8 h7c7 b8a8 d4c3 a8b8 c3b4 b8a8 c7h7 a8b8 h7g7 b8c8 g7g2 c8d8 "
      "b4a5 d8e8 g2h2 e8d8 h2h6 d8e8 h6h7 e8d8 a5b4 d8c8 h7h1 c8d8 b4a5 d8e7 h1h3 e7e8 h3c3 e8f7 a5a6 f7g6 "
      "a6a7 g6f6 c3c4 f6g5 c4a4 g5h5 a7a6 h5g6 a6b6 g6h6 b6a5 h6g7 a5b4 g7h8 a4a6 h8g8 b4c4 g8f7 a6b6 f7e7 "
      "b6d6 e7e8 c4d4 e8f7 d6e6 f7f8 e6e7 f8g8 e7h7 g8f8 d4d5 f8e8 h7d7 e8f8 d5e4 f8e8 d7d5 e8f8 d5d4 f8e8 "
      "d4d1 e8f7 d1d3 f7e8 d3d4 e8f8 e4f3 f8e7 d4c4 e7d8 f3g4 d8e8 c4d4 e8f8 g4h5 f8g7 d4d3 g7h8");
  return then(then(START, {"edit", "#", "Kd4", "Rh1", "c", "Kd6", "."}), plies);
}

// White Ke1 and eight blocked pawns (a2 a3 a4, c2 c3 c4, h3 h4) against
// Kd8, Na6 and pawns a5 c5 h5: White is two pawns up and can move only its
// king. The kings walk their rounds (White's seven squares, Black's eight)
// for the given number of plies from White's move, which repeats nothing.
// Na6-b4 then gives the a3 and c3 pawns a capture.
std::vector<std::string> blocked_pawns_walk(int plies) {
  static const char* const white[7] = {"e1", "f1", "g1", "h1", "h2", "g2", "f2"};
  static const char* const black[8] = {"d8", "e8", "f8", "g8", "g7", "f7", "e7", "d7"};
  std::vector<std::string> lines = then(START, {"edit", "#", "Ke1", "Pa2", "Pa3", "Pa4", "Pc2", "Pc3", "Pc4",
                                                "Ph3", "Ph4", "c", "Kd8", "Na6", "Pa5", "Pc5", "Ph5", "."});
  int w = 0, b = 0;
  for (int p = 0; p < plies; ++p) {
    if (p % 2 == 0) {
      lines.push_back(std::string(white[w % 7]) + white[(w + 1) % 7]);
      ++w;
    } else {
      lines.push_back(std::string(black[b % 8]) + black[(b + 1) % 8]);
      ++b;
    }
  }
  return lines;
}

// White Kg1 Qa1 Pg2 Ph2 against Kg8 Nd3 Pf7 Pg7 Ph7, White to move: Qa8
// mates. The king steps to h1, the knight checks from f2, the king's only
// move is back to g1 and the knight returns to d3: the set-up position
// stands for the second time. After one more step and check the engine
// makes the forced g1 move, and Black's f2d3 brings the position back a
// third time.
std::vector<std::string> queen_mate_after_the_third_occurrence() {
  return then(START, {"edit", "#", "Kg1", "Qa1", "Pg2", "Ph2", "c", "Kg8", "Nd3", "Pf7", "Pg7", "Ph7", ".",
                      "g1h1", "d3f2", "h1g1", "f2d3", "g1h1", "d3f2"});
}

const std::vector<claim_case> claim_when_ahead_cases = {
    // The count reaches 100 with the opponent's move, and a mate is on.
    {"AMateOnTheOpponentsHundredthPlyIsPlayedNotClaimed",
     {{rook_mate_on_the_hundredth_ply(), "", "", false},
      {short_clocks_then("go"), "h5g6", "", false},
      {short_clocks_then("h8g8"), "d3d8", WHITE_MATES, false}}},
    // The count reaches 100 with a blunder that a pawn capture punishes.
    {"APawnCaptureThatKeepsTheWinStartsTheCountAgain",
     {{blocked_pawns_walk(98), "", "", false},
      {short_clocks_then("go"), "e1*", "", false},
      {short_clocks_then("a6b4"), "a3b4|c3b4", "", true}}},
    // The opponent's move makes the third occurrence; a mate is on.
    {"AMateAfterTheOpponentsThirdOccurrenceIsPlayedNotClaimed",
     {{queen_mate_after_the_third_occurrence(), "", "", false},
      {short_clocks_then("go"), "h1g1", "", false},
      {short_clocks_then("f2d3"), "a1a8", WHITE_MATES, false}}},
    // Black, two pawns down, makes the hundredth ply and claims. After the
    // late king move is taken back, another one reaches the engine while
    // it is idle: the claim comes at once, with no search.
    {"BehindTheClaimOnAMoveReceivedWhileIdleComesAtOnce",
     {{blocked_pawns_walk(99), "", "", false},
      {short_clocks_then("go"), "*", FIFTY_MOVES, false},
      {{"f1g1"}, "", "", false},
      {{"undo"}, "", "", false},
      {short_clocks_then("f1e2"), "", FIFTY_MOVES, false}}},
};

std::map<std::string, std::string> results;

class ClaimWhenAhead : public ::testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() { results = run_cases_without_resigning(claim_when_ahead_cases); }
};

TEST_P(ClaimWhenAhead, Session) { expect_case_passed(results, GetParam().c_str()); }

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const claim_case& c : claim_when_ahead_cases) names.push_back(c.name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Sessions, ClaimWhenAhead, ::testing::ValuesIn(case_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
