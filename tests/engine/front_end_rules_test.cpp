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
    // After e2e4 Black could take en passant; the knights' round trips bring
    // the placement back twice without it, so the engine's f3g1 (or any
    // other move) makes no third occurrence.
    {"EnPassantMakesTheFirstOccurrenceAnotherPosition",
     {{{"xboard", "new", "force", "easy", "level 0 1 0", "edit", "#", "Pe2", "Ke1", "Ng1", "c", "Ke8", "Ng8",
        "Qa6", "Qb6", "Pd4", ".", "e2e4", "g8f6", "g1f3", "f6g8", "f3g1", "g8f6", "g1f3", "f6g8"},
       "",
       "",
       false},
      {clocks_then("go"), "*", "", false}}},
};

// ---- A move chosen without a search (book, single reply, tablebase) keeps
// ---- the game line's repetition count.

// The book holds the knights' two round trips, so every move below comes
// from it and no search clears the search's counts in between. The start
// position stands for the second time after the first round trip and for
// the third after the second: only then is there a claim.
const char* const KNIGHTS_BOOK =
    "[Event \"K\"]\n[Result \"1/2-1/2\"]\n\n1. Nf3 Nf6 2. Ng1 Ng8 3. Nf3 Nf6 4. Ng1 Ng8 1/2-1/2\n";

const std::vector<claim_case> unsearched_move_cases = {
    // The engine's book reply makes the repetition.
    {"BookReplyClaimsOnlyTheThirdOccurrence",
     {{{"xboard", "new", "level 40 5 0", "hard", "time 30000", "otim 30000", "g1f3"}, "g8f6", "", false},
      {{"time 30000", "otim 30000", "f3g1"}, "f6g8", "", false},
      {{"time 30000", "otim 30000", "g1f3"}, "g8f6", "", false},
      {{"time 30000", "otim 30000", "f3g1"}, "f6g8", REPETITION, false}},
     KNIGHTS_BOOK},
    // The opponent's move after the engine's book moves makes it; the book's
    // move has no score to beat the claim with.
    {"MoveAfterBookMovesClaimsOnlyTheThirdOccurrence",
     {{{"xboard", "new", "level 40 5 0", "hard", "time 30000", "otim 30000", "go"}, "g1f3", "", false},
      {{"time 30000", "otim 30000", "g8f6"}, "f3g1", "", false},
      {{"time 30000", "otim 30000", "f6g8"}, "g1f3", "", false},
      {{"time 30000", "otim 30000", "g8f6"}, "f3g1", "", false},
      {{"time 30000", "otim 30000", "f6g8"}, NO_MOVE_AFTER_A_SEARCH, REPETITION, false}},
     KNIGHTS_BOOK},
};

// ---- The fifty-move draw: a side ahead starts the count again.

// White Kf1 Qh5 and pawns a2 c3 d4 e5 against Ka8 and pawns c4 d5 e6: only
// White's a-pawn can move. Then the kings walk their rounds (Black's eight
// squares, White's seven) for the given number of plies, which repeats no
// position; Black is to move after the set-up when a2a3 comes first, as
// xboard sets up a position with Black to move.
std::vector<std::string> fifty_move_walk(int plies, bool black_first) {
  static const char* const white[7] = {"f1", "g1", "h1", "h2", "h3", "g3", "f2"};
  static const char* const black[8] = {"a8", "b8", "c8", "d8", "d7", "c7", "b7", "a7"};
  std::vector<std::string> lines = {"xboard", "new", "force", "easy", "level 0 1 0"};
  if (black_first) lines.push_back("a2a3");
  for (const char* l : {"edit", "#", "Kf1", "Pc3", "Pd4", "Pe5", "Qh5", "Pa2", "c", "Ka8", "Pc4", "Pd5", "Pe6", "."})
    lines.push_back(l);
  int w = 0, b = 0;
  for (int p = 0; p < plies; ++p) {
    if ((p % 2 == 0) == black_first) {
      lines.push_back(std::string(black[b % 8]) + black[(b + 1) % 8]);
      ++b;
    } else {
      lines.push_back(std::string(white[w % 7]) + white[(w + 1) % 7]);
      ++w;
    }
  }
  return lines;
}
// Two minutes: a clock under one first plays the one-ply line, which shows
// no thinking line, and a loaded machine may get no further.
const std::vector<std::string> FIFTY_MOVE_CLOCKS_GO = {"time 12000", "otim 12000", "go"};

// White, far ahead (a2a4 mates in six), must not make the hundredth
// reversible ply itself, nor leave the opponent to make it: the a-pawn
// starts the count again.
// White Kf7 Ra1 against Kh6, Black to move: Black's king circles eight
// squares and White's rook seven for 97 plies that repeat nothing, then the
// king steps to h7 and the rook to a6. The engine's only move h7h8 is the
// ninety-ninth ply; White's a6h6 mates on the hundredth, and a mate is no
// fifty-move draw: the engine, mated, says so.
std::vector<std::string> mate_on_the_hundredth_ply() {
  static const char* const rook[7] = {"a1", "b1", "c1", "d1", "e1", "e2", "a2"};
  static const char* const king[8] = {"h6", "g5", "f4", "g4", "g3", "h3", "h4", "h5"};
  std::vector<std::string> lines = {"xboard", "new", "force", "easy", "level 0 1 0", "a2a3", "edit", "#",
                                    "Kf7",    "Ra1", "c",     "Kh6",  "."};
  for (int k = 0; k < 48; ++k) {
    lines.push_back(std::string(king[k % 8]) + king[(k + 1) % 8]);
    lines.push_back(std::string(rook[k % 7]) + rook[(k + 1) % 7]);
  }
  lines.push_back("h6h7");
  lines.push_back("a2a6");
  return lines;
}

const std::vector<claim_case> fifty_move_cases = {
    {"AMateOnTheHundredthPlyIsNoFiftyMoveDraw",
     {{mate_on_the_hundredth_ply(), "", "", false}, {clocks_then("go"), "h7h8", "", false}, {{"a6h6"}, "", "1-0 {White mates}", false}}},
    {"AfterNinetyNinePliesTheSideAheadMovesAPawn",
     {{fifty_move_walk(99, true), "", "", false}, {FIFTY_MOVE_CLOCKS_GO, "a2a*", "", true}}},
    {"AfterNinetyEightPliesTheSideAheadMovesAPawn",
     {{fifty_move_walk(98, false), "", "", false}, {FIFTY_MOVE_CLOCKS_GO, "a2a*", "", true}}},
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
  static void SetUpTestSuite() { results = run_cases_without_resigning(all_cases()); }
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
