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

const std::vector<claim_case> edit_castling_cases = {
};

// ---- A short clock still gets a searched move.

// White mates by Qe4-a8 (the rook on b6 is pinned on the sixth rank); the
// root searches the captures first. With 0.49 s left the reserve took the
// whole clock, and the search stopped after its first root move, c5b6.
// Under 0.2 s the clock affords no iteration at all, only the comparison
// of every root move one ply deep. A big table changes nothing.
const std::vector<claim_case> short_clock_cases = [] {
  const std::vector<std::string> setup = {"xboard", "new", "level 0 0:05 0", "easy", "force", "edit", "#", "Kh1",
                                          "Qe4", "Re6", "Bc5", "Pc2", "Pg2", "Ph2", "c", "Ka6", "Rb6", "Pb5", "Pg6",
                                          "Ph5", "Pc3", "."};
  const auto mate_with = [&](const char* name, const char* time, std::vector<std::string> args) {
    return claim_case{
        name, {{setup, "", "", false}, {{time, "otim 160", "go"}, "e4a8", "1-0 {White mates}", false}}, nullptr,
        args};
  };
  return std::vector<claim_case>{
      mate_with("ClockWithinItsReserveStillComparesEveryRootMove", "time 49", {}),
      mate_with("ClockWithNoTimeForAnIterationPlaysTheOnePlyBest", "time 15", {}),
      mate_with("ClockWithinItsReserveWithABigTable", "time 49", {"-ht", "256"}),
  };
}();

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
