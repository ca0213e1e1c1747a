// Rules that a front end checks for itself: it scores a false draw claim or
// a refused legal move as a loss, and the clock as it stands. Each case is a
// session in xboard's line orders (lines sent back to back) on its own
// engine in its own folder; the cases run side by side.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/engine/claim_steps.h"
#include "tests/engine/protocol_harness.h"

namespace {

// ---- A repetition counts the whole position: side, castling rights and
// ---- en-passant captures.

// White Ke1 Rh1 with three pawns and a bishop against Ka8. The rook's
// round trip brings the set-up placement back twice, but at its first
// occurrence White could still castle: the engine's b8a8 makes the second
// occurrence of the position, not the third.
const std::vector<claim_case> repetition_cases = {
    {"CastlingRightsMakeTheFirstOccurrenceAnotherPosition",
     {{{"xboard", "new", "force", "easy", "level 0 1 0", "edit", "#", "Pa2", "Pb2", "Pc2", "Bc1", "Qd1", "Ke1", "Rh1",
        "c", "Ka8", ".", "h1g1", "a8b8", "g1h1", "b8a8", "h1g1", "a8b8", "g1h1"},
       "",
       "",
       false},
      {clocks_then("go"), "*", "", false}}},
};

// ---- A move chosen without a search (book, single reply, tablebase) keeps
// ---- the game line's repetition count.

const std::vector<claim_case> unsearched_move_cases = {
};

// ---- The fifty-move draw: a side ahead starts the count again.

const std::vector<claim_case> fifty_move_cases = {
};

// ---- Castling after edit mode.

// Edit mode carries no castling field: the front end gives a king and rook
// on their home squares the right, however few pieces stand beside them.
// The moves after the castling exist only with king and rook on their new
// squares.
const std::vector<claim_case> edit_castling_cases = {
    {"KingSideAfterEditWithTwoPieces",
     {{{"xboard", "new", "force", "edit", "#", "Pa2", "Pb2", "Pc2", "Qd1", "Ke1", "Rh1", "c", "Ka8", ".", "e1g1"},
       "",
       "",
       false},
      {{"a8b8", "g1h1", "b8a8", "f1f7"}, "", "", false}}},
    {"QueenSideOfBlackAfterEditWithOnePiece",
     {{{"xboard", "new", "force", "edit", "#", "Pf2", "Pg2", "Ph2", "Nf3", "Be2", "Qc2", "Kg1", "c", "Ke8", "Ra8",
        "Pa7", "Pb7", "Pc7", ".", "g1h1", "e8c8"},
       "",
       "",
       false},
      {{"h1g1", "c8b8", "g1h1", "d8d2"}, "", "", false}}},
};

// ---- A short clock still gets a searched move.

const std::vector<claim_case> short_clock_cases = {
};

std::vector<claim_case> all_cases() {
  std::vector<claim_case> all;
  for (const auto* table :
       {&repetition_cases, &unsearched_move_cases, &fifty_move_cases, &edit_castling_cases, &short_clock_cases})
    all.insert(all.end(), table->begin(), table->end());
  return all;
}

std::map<std::string, std::string> results;

class FrontEndRules : public ::testing::TestWithParam<std::string> {
 protected:
  // The sessions are about claims and moves, not about giving up; the
  // engines started here never resign.
  static void SetUpTestSuite() {
    const char* old = std::getenv("TARVISH_WONT_RESIGN");
    const std::string saved = old ? old : "";
    setenv("TARVISH_WONT_RESIGN", "1", 1);
    results = run_cases_in_parallel(all_cases(), run_case);
    if (old)
      setenv("TARVISH_WONT_RESIGN", saved.c_str(), 1);
    else
      unsetenv("TARVISH_WONT_RESIGN");
  }
};

TEST_P(FrontEndRules, Session) { expect_case_passed(results, GetParam().c_str()); }

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const claim_case& c : all_cases()) names.push_back(c.name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Sessions, FrontEndRules, ::testing::ValuesIn(case_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
