// Play that goes on after a draw claim. A front end may take moves back,
// send "go" at once or play on from the claimed position; the engine must
// then search the game as it stands and claim a draw only when the position
// after its own move has itself occurred a third time, or the fifty-move
// counter, which a take-back puts back to the game's own, has run out. Each
// case is a session in xboard's line orders (lines sent back to back) on its
// own engine; the cases run side by side.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/engine/claim_steps.h"
#include "tests/engine/protocol_harness.h"

namespace {

// White Ka1 Rb7 Bb4 against Kh8, set up in force mode: after these moves
// the engine, as Black, has only g8h8, which brings back the set-up
// position a third time. From there White wins; only b7a7 would repeat
// again.
const step OWN_CLAIM_SETUP = {{"xboard", "new", "force", "easy", "level 0 1 0", "edit", "#", "Ka1", "Rb7", "Bb4", "c",
                               "Kh8", ".", "b7a7", "h8g8", "a7b7", "g8h8", "b7a7", "h8g8", "a7b7"},
                              "",
                              "",
                              false};
const step OWN_CLAIM = {clocks_then("go"), "g8h8", REPETITION, false};
// The opponent's move that crossed the claim: kept, not answered.
const step LATE_B7A7 = {{"b7a7"}, "", "", false};

// White Ka1 Ra6 Bb4 against Kg8, Black to move (after e2e4 and the
// set-up). The engine's only move h8g8 is no repetition yet; White's a7a6
// then brings a position back a third time, and the engine claims. There
// Black may step out of the cycle, but only g8h8, a real repetition,
// saves the game.
const step OPPONENT_CLAIM_SETUP = {{"xboard", "new", "force", "easy", "level 0 1 0", "e2e4", "edit", "#", "Ka1", "Ra6",
                                    "Bb4", "c", "Kg8", ".", "g8h8", "a6a7", "h8g8", "a7a6", "g8h8", "a6a7"},
                                   "",
                                   "",
                                   false};
const step OPPONENT_PLAYS_INTO_IT = {clocks_then("go"), "h8g8", "", false};
const step OPPONENT_CLAIM = {clocks_then("a7a6"), NO_MOVE_AFTER_A_SEARCH, REPETITION, false};

// White Kg1 Pa2 Pe4 against Kh8 Pe5: 99 king moves without a repetition
// (White's king circles four squares, Black's thirteen), after which any
// move of the engine, as Black, is the hundredth since the set-up. White's
// free a-pawn can start the count again.
std::vector<std::string> fifty_move_setup() {
  static const char* const white[4] = {"g1", "h1", "h2", "g2"};
  static const char* const black[13] = {"h8", "g8", "f8", "e8", "d8", "c8", "b7",
                                        "c7", "d7", "e7", "f7", "g7", "h7"};
  std::vector<std::string> lines = {"xboard", "new", "force", "easy", "level 0 1 0", "edit", "#",
                                    "Kg1",    "Pa2", "Pe4",   "c",    "Kh8",         "Pe5",  "."};
  for (int k = 1; k <= 50; ++k) {
    lines.push_back(std::string(white[(k - 1) % 4]) + white[k % 4]);
    if (k < 50) lines.push_back(std::string(black[(k - 1) % 13]) + black[k % 13]);
  }
  return lines;
}
const step FIFTY_SETUP = {fifty_move_setup(), "", "", false};
const step FIFTY_CLAIM = {clocks_then("go"), "*", FIFTY_MOVES, false};
// White's king stands on h2 after its fiftieth move.
const step LATE_H2G2 = {{"h2g2"}, "", "", false};

const std::vector<claim_case>& cases() {
  static const std::vector<claim_case> all = {
      // The claimed position is the root again, White (now the engine) to
      // move: it plays on to win and claims nothing.
      {"UndoInForceModeThenGo",
       {OWN_CLAIM_SETUP, OWN_CLAIM, LATE_B7A7, {then({"force", "undo"}, clocks_then("go")), "*", "", true}}},
      {"GoStraightAfterTheClaim", {OWN_CLAIM_SETUP, OWN_CLAIM, {clocks_then("go"), "*", "", true}}},
      // "undo" after the game's end works outside force mode too; the new
      // move is answered with Black's only move, which repeats nothing.
      {"UndoOutsideForceModeThenANewMove",
       {OWN_CLAIM_SETUP, OWN_CLAIM, LATE_B7A7, {{"undo"}, "", "", false}, {clocks_then("b4c5"), "h8g8", "", true}}},
      // Two kept moves taken back by "remove" lead to the claimed position.
      {"RemoveBackToTheClaimedPositionThenANewMove",
       {OWN_CLAIM_SETUP,
        OWN_CLAIM,
        LATE_B7A7,
        {{"h8g8"}, "", "", false},
        {{"remove"}, "", "", false},
        {clocks_then("b4c5"), "h8g8", "", true}}},
      // "remove" right after the claim; the same moves again give the same
      // third occurrence and the same claim.
      {"RemoveAfterTheClaimAndTheSameMoveClaimsAgain",
       {OWN_CLAIM_SETUP, OWN_CLAIM, {{"remove"}, "", "", false}, {clocks_then("a7b7"), "g8h8", REPETITION, false}}},
      {"ForceAndMovesFromTheClaimedPosition",
       {OWN_CLAIM_SETUP, OWN_CLAIM, {{"force", "b4c5"}, "", "", false}, {clocks_then("go"), "h8g8", "", true}}},
      {"EditAfterTheClaim",
       {OWN_CLAIM_SETUP,
        OWN_CLAIM,
        {then({"force", "edit", "#", "Ka1", "Rb7", "Bb4", "c", "Kh8", "."}, clocks_then("go")), "*", "", true}}},

      // "go" in the claimed position: the draw still stands with the engine
      // to move, far behind, and it searches and claims again.
      {"GoAfterTheClaimOnTheOpponentsMove",
       {OPPONENT_CLAIM_SETUP,
        OPPONENT_PLAYS_INTO_IT,
        OPPONENT_CLAIM,
        {clocks_then("go"), NO_MOVE_AFTER_A_SEARCH, REPETITION, false}}},
      // Back to the engine's move; White, now the engine, plays on to win.
      {"UndoTheOpponentsClaimingMoveThenGo",
       {OPPONENT_CLAIM_SETUP,
        OPPONENT_PLAYS_INTO_IT,
        OPPONENT_CLAIM,
        {{"undo"}, "", "", false},
        {clocks_then("go"), "*", "", true}}},
      {"RemoveAfterTheClaimOnTheOpponentsMove",
       {OPPONENT_CLAIM_SETUP,
        OPPONENT_PLAYS_INTO_IT,
        OPPONENT_CLAIM,
        {{"remove"}, "", "", false},
        {clocks_then("go"), "h8g8", "", true}}},

      // The hundredth move was the engine's: with the count at 100 White,
      // now the engine, starts it again with its pawn.
      {"GoStraightAfterTheFiftyMoveClaim", {FIFTY_SETUP, FIFTY_CLAIM, {clocks_then("go"), "a2a*", "", true}}},
      {"UndoInForceModeAfterTheFiftyMoveClaimThenGo",
       {FIFTY_SETUP, FIFTY_CLAIM, LATE_H2G2, {then({"force", "undo"}, clocks_then("go")), "a2a*", "", true}}},
      {"UndoOutsideForceModeAfterTheFiftyMoveClaimThenGo",
       {FIFTY_SETUP, FIFTY_CLAIM, LATE_H2G2, {{"undo"}, "", "", false}, {clocks_then("go"), "a2a*", "", true}}},
      // Back to 98 moves: White's ninety-ninth again, and the engine's
      // hundredth claims again.
      {"RemoveAfterTheFiftyMoveClaimAndTheSameMoveClaimsAgain",
       {FIFTY_SETUP, FIFTY_CLAIM, {{"remove"}, "", "", false}, {clocks_then("h1h2"), "*", FIFTY_MOVES, false}}},
  };
  return all;
}

std::map<std::string, std::string> results;

class ClaimResume : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { results = run_cases_without_resigning(cases()); }
  static void expect_passed(const char* name) { expect_case_passed(results, name); }
};

TEST_F(ClaimResume, UndoInForceModeThenGo) { expect_passed("UndoInForceModeThenGo"); }
TEST_F(ClaimResume, GoStraightAfterTheClaim) { expect_passed("GoStraightAfterTheClaim"); }
TEST_F(ClaimResume, UndoOutsideForceModeThenANewMove) { expect_passed("UndoOutsideForceModeThenANewMove"); }
TEST_F(ClaimResume, RemoveBackToTheClaimedPositionThenANewMove) {
  expect_passed("RemoveBackToTheClaimedPositionThenANewMove");
}
TEST_F(ClaimResume, RemoveAfterTheClaimAndTheSameMoveClaimsAgain) {
  expect_passed("RemoveAfterTheClaimAndTheSameMoveClaimsAgain");
}
TEST_F(ClaimResume, ForceAndMovesFromTheClaimedPosition) { expect_passed("ForceAndMovesFromTheClaimedPosition"); }
TEST_F(ClaimResume, EditAfterTheClaim) { expect_passed("EditAfterTheClaim"); }
TEST_F(ClaimResume, GoAfterTheClaimOnTheOpponentsMove) { expect_passed("GoAfterTheClaimOnTheOpponentsMove"); }
TEST_F(ClaimResume, UndoTheOpponentsClaimingMoveThenGo) { expect_passed("UndoTheOpponentsClaimingMoveThenGo"); }
TEST_F(ClaimResume, RemoveAfterTheClaimOnTheOpponentsMove) { expect_passed("RemoveAfterTheClaimOnTheOpponentsMove"); }
TEST_F(ClaimResume, GoStraightAfterTheFiftyMoveClaim) { expect_passed("GoStraightAfterTheFiftyMoveClaim"); }
TEST_F(ClaimResume, UndoInForceModeAfterTheFiftyMoveClaimThenGo) {
  expect_passed("UndoInForceModeAfterTheFiftyMoveClaimThenGo");
}
TEST_F(ClaimResume, UndoOutsideForceModeAfterTheFiftyMoveClaimThenGo) {
  expect_passed("UndoOutsideForceModeAfterTheFiftyMoveClaimThenGo");
}
TEST_F(ClaimResume, RemoveAfterTheFiftyMoveClaimAndTheSameMoveClaimsAgain) {
  expect_passed("RemoveAfterTheFiftyMoveClaimAndTheSameMoveClaimsAgain");
}

}  // namespace
