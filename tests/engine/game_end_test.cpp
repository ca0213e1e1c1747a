// The end of a game through the real program. Once the engine has sent its
// result or resigned, xboard can still send the opponent's move it wrote
// before it took the result in; the engine keeps such a move in the game
// record and answers none until a game or a turn starts again. Each case is
// a session in xboard's line orders, on its own engine; the cases run side
// by side, since each start spends over a second measuring the machine.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/engine/protocol_harness.h"

namespace {

struct step {
  std::vector<std::string> input;
  // Exactly these lines, and nothing else before the reply to a "hint"
  // sent after them; a text ending in '*' stands for any line it begins.
  std::vector<std::string> expected;
  bool searches;
  // When not 0: the expected lines all come within this many ms of the input.
  int within_ms = 0;
};

struct game_end_case {
  const char* name;
  std::vector<step> steps;
};

std::string run_step(engine_proc* e, const std::string& dir, const step& s) {
  const size_t flow_at = read_file(dir + "/flow.1").size();
  for (const std::string& l : s.input) send_line(e, l, 0);
  const auto sent = std::chrono::steady_clock::now();
  std::vector<std::string> got;
  std::string line;
  // The expected lines end the engine's turn (a result, or a move with the
  // engine then waiting), so the "hint" after them finds it idle or waiting
  // and anything more it sends comes before the reply.
  while (got.size() < s.expected.size()) {
    if (!read_line(e, &line, STEP_LINE_TIMEOUT_MS)) return "no more lines; got:" + joined_lines(got);
    got.push_back(line);
  }
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();
  if (s.within_ms && waited > s.within_ms)
    return "the lines came " + std::to_string(waited) + " ms after the input:" + joined_lines(got);
  if (std::string why = read_up_to_hint_reply(e, &got); !why.empty()) return why;
  bool same = got.size() == s.expected.size();
  for (size_t i = 0; same && i < got.size(); ++i) same = line_matches(got[i], s.expected[i]);
  if (!same) return "expected" + joined_lines(s.expected) + "\ngot" + joined_lines(got);
  return s.searches ? "" : search_started_since(dir, flow_at);
}

std::string run_case(const game_end_case& c) { return run_case_steps(c, run_step); }

// White Ka1 Rb7 Bb4, Black Kh8, set up in force mode; after the moves the
// engine, as Black, has only g8h8, which repeats the start a third time.
const std::vector<std::string> REPETITION = {
    "xboard", "nopost", "new",  "force", "edit", "#",    "Ka1",  "Rb7",  "Bb4",  "c",
    "Kh8",    ".",      "b7a7", "h8g8",  "a7b7", "g8h8", "b7a7", "h8g8", "a7b7",
};
const step REPETITION_CLAIM = {
    {"time 6000", "otim 6000", "go"}, {"move g8h8", "1/2-1/2 {Draw by repetition}"}, true};
// The opponent's move that crossed the claim.
const step LATE_B7A7 = {{"time 6000", "otim 6000", "b7a7"}, {}, false};

// Positions set up with the side to move mated or stalemated, as a tester's
// FEN file may hold them: xboard then hands the engine its turn without
// judging the board, and only the engine's line ends the game before its
// clock runs out.
struct no_move_set_up {
  const char* name;
  const char* fen;
  const char* result;
};
const no_move_set_up NO_MOVE_SET_UPS[] = {
    {"StalemateWithWhiteToMoveIsToldOnceAGame", "8/8/8/8/8/2k5/2p5/2K5 w - - 0 1", "1/2-1/2 {Stalemate}"},
    {"StalemateWithBlackToMoveIsToldOnceAGame", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "1/2-1/2 {Stalemate}"},
    {"MateWithWhiteToMoveIsToldOnceAGame", "8/8/8/8/8/6k1/6q1/7K w - - 0 1", "0-1 {Black mates}"},
    {"MateWithBlackToMoveIsToldOnceAGame", "7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "1-0 {White mates}"},
};
constexpr int TOLD_WITHIN_MS = 1000;

game_end_case no_move_case(const no_move_set_up& p) {
  const std::string set_up = std::string("setboard ") + p.fen;
  const std::vector<std::string> told = {p.result, ""};
  return {p.name,
          {
              {{"xboard", "nopost", "new", "force", set_up}, {}, false},
              {{"level 0 1 0", "time 6000", "otim 6000", "go"}, told, false, TOLD_WITHIN_MS},
              // Asked again: it has been said, and there is no move to send.
              {{"time 6000", "otim 6000", "go"}, {}, false},
              // The next game from the same FEN, as a match from one file
              // plays it: a new game, told again.
              {{"new", "force", set_up, "time 6000", "otim 6000", "go"}, told, false, TOLD_WITHIN_MS},
              // Then a game from the start plays on as ever.
              {{"new", "time 6000", "otim 6000", "e2e4"}, {"move *"}, true},
          }};
}

game_end_case in_play_stalemate(const char* name, const char* ponder) {
  return {name,
          {
              {{"xboard", "nopost", "new", ponder, "level 0 5 0", "setboard 7k/5K2/8/8/p7/3B4/P7/8 b - - 0 1",
                "time 30000", "otim 30000", "go"},
               {"move a4a3"},
               true},
              {{"time 30000", "otim 30000", "d3c2"}, {"1/2-1/2 {Stalemate}", ""}, false, TOLD_WITHIN_MS},
          }};
}

const std::vector<game_end_case>& cases() {
  static const std::vector<game_end_case> all = [] {
    std::vector<game_end_case> c = {
      {"LateMoveAfterTheRepetitionClaimIsKeptUnanswered",
       {
           {REPETITION, {}, false},
           REPETITION_CLAIM,
           LATE_B7A7,
           // Then xboard takes the claim in.
           {{"result 1/2-1/2 {Draw by repetition}"}, {}, false},
           // The late move stands in the record: Black is to move in the
           // position's third occurrence, and claims it after its search.
           {{"go"}, {"1/2-1/2 {Draw by repetition}"}, true},
       }},
      {"ResultBeforeTheLateMoveAndTheMoveTakenBack",
       {
           {REPETITION, {}, false},
           REPETITION_CLAIM,
           {{"result 1/2-1/2 {Draw by repetition}"}, {}, false},
           LATE_B7A7,
           // The kept move is taken back as in force mode; after that the
           // game goes on and the move is answered: it makes a third
           // occurrence, which the engine, far behind, claims after its
           // search.
           {{"undo"}, {}, false},
           {{"b7a7"}, {"1/2-1/2 {Draw by repetition}"}, true},
       }},
      // The opponent's move repeats the position a third time while the
      // engine waits: the engine's claim ends the game just as well.
      {"MoveAfterTheClaimOnTheOpponentsMoveIsKept",
       {
           {{"xboard", "nopost", "new", "force", "e2e4", "edit", "#", "Ka1", "Ra7", "Bb4", "c", "Kh8", ".",
             "h8g8", "a7b7", "g8h8", "b7a7", "h8g8", "a7b7"},
            {},
            false},
           {{"time 6000", "otim 6000", "go"}, {"move g8h8"}, true},
           {{"time 6000", "otim 6000", "b7a7"}, {"1/2-1/2 {Draw by repetition}"}, true},
           {{"h8g8"}, {}, false},
           // White is to move: the move was kept.
           {{"force", "a7b7"}, {}, false},
       }},
      // White Kg6 Ra1 against Kg8 (Black to move after e2e4 and the set-up):
      // after g8h8 the engine mates with a1a8.
      {"AfterAMateRemoveAndEditStartTheGameAgain",
       {
           {{"xboard", "nopost", "new", "force", "e2e4", "edit", "#", "Kg6", "Ra1", "c", "Kg8", ".", "g8h8"},
            {},
            false},
           {{"level 0 1 0", "time 6000", "otim 6000", "go"}, {"move a1a8", "1-0 {White mates}", ""}, true},
           // The mated side has no move; whatever comes is refused as ever.
           {{"time 6000", "otim 6000", "h8g7"}, {"Illegal move:h8g7"}, false},
           {{"result 1-0 {White mates}"}, {}, false},
           // Its line went with its move: asked to move, it has none to send.
           {{"go"}, {}, false},
           {{"remove"}, {}, false},
           {{"g8h8"}, {"move a1a8", "1-0 {White mates}", ""}, true},
           {{"edit", "#", "Kg6", "Ra1", "c", "Kg8", "."}, {}, false},
           {{"g8h8"}, {"move a1a8", "1-0 {White mates}", ""}, true},
       }},
      // Black Kh8 Pa7 against Kf7 Rg1: after Rg2 the engine, as Black,
      // resigns; it is still Black's move.
      {"AfterResignAMoveIsKeptAndGoOrNewPlayAgain",
       {
           {{"xboard", "nopost", "new", "level 0 5 0", "easy", "edit", "#", "Kf7", "Rg1", "c", "Kh8", "Pa7",
             ".", "white", "time 30000", "otim 30000"},
            {},
            false},
           {{"g1g2"}, {"resign"}, true},
           {{"h8h7"}, {}, false},
           // The engine plays the side to move, White, and mates.
           {{"time 30000", "otim 30000", "go"}, {"move g2h2", "1-0 {White mates}", ""}, true},
           // xboard's next game: result, force, new, its set-up; then the
           // opponent's first move is answered.
           {{"result 1-0 {White mates}", "force", "new", "random", "ics -", "level 0 1 0", "nopost", "easy"},
            {},
            false},
           {{"time 6000", "otim 6000", "e2e4"}, {"move *"}, true},
       }},
      // The opponent's move mates or stalemates the engine: while it is
      // idle, and in play, where it ponders (a missed prediction, or a late
      // hit) or waits after its own move. The line comes at once.
      {"OpponentsMateWhileIdleIsAnswered",
       {
           {{"xboard", "nopost", "new", "level 0 1 0", "setboard 7k/8/6K1/8/8/8/Q7/8 w - - 0 1"}, {}, false},
           {{"time 6000", "otim 6000", "a2a8"}, {"1-0 {White mates}", ""}, false, TOLD_WITHIN_MS},
       }},
      // Taken back, the stalemating move is followed by a mating one: a
      // new position, told in its turn.
      {"OpponentsStalemateWhileIdleAndTheMateAfterAnUndoAreAnswered",
       {
           {{"xboard", "nopost", "new", "level 0 1 0", "setboard 7k/8/4Q1K1/8/8/8/8/8 w - - 0 1"}, {}, false},
           {{"time 6000", "otim 6000", "e6f7"}, {"1/2-1/2 {Stalemate}", ""}, false, TOLD_WITHIN_MS},
           // Asked to move again, the game stays over: the take-back after
           // it is taken outside force mode.
           {{"go"}, {}, false},
           {{"undo"}, {}, false},
           {{"time 6000", "otim 6000", "e6e8"}, {"1-0 {White mates}", ""}, false, TOLD_WITHIN_MS},
       }},
      // "load" (typed at the engine, not in xboard mode) starts the turn
      // itself: the same line, once for the position.
      {"ALoadWithNoLegalMoveIsTold",
       {
           {{"force", "load FEN:k7/1Q6/1K6/8/8/8/8/8 b - - 0 1"}, {"1-0 {White mates}", ""}, false, TOLD_WITHIN_MS},
           {{"go"}, {}, false},
           {{"force", "load FEN:k7/8/1QK5/8/8/8/8/8 b - - 0 1"}, {"1/2-1/2 {Stalemate}", ""}, false, TOLD_WITHIN_MS},
       }},
      // Black's only move is a4a3; then d3c2 leaves it none, and no check.
      in_play_stalemate("OpponentsStalemateWhileTheEnginePondersIsAnswered", "hard"),
      in_play_stalemate("OpponentsStalemateWhileTheEngineWaitsIsAnswered", "easy"),
    };
    for (const no_move_set_up& p : NO_MOVE_SET_UPS) c.push_back(no_move_case(p));
    return c;
  }();
  return all;
}

std::map<std::string, std::string> results;

class GameEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { results = run_cases_in_parallel(cases(), run_case); }
  static void expect_passed(const char* name) { expect_case_passed(results, name); }
};

TEST_F(GameEnd, LateMoveAfterTheRepetitionClaimIsKeptUnanswered) {
  expect_passed("LateMoveAfterTheRepetitionClaimIsKeptUnanswered");
}
TEST_F(GameEnd, ResultBeforeTheLateMoveAndTheMoveTakenBack) {
  expect_passed("ResultBeforeTheLateMoveAndTheMoveTakenBack");
}
TEST_F(GameEnd, MoveAfterTheClaimOnTheOpponentsMoveIsKept) {
  expect_passed("MoveAfterTheClaimOnTheOpponentsMoveIsKept");
}
TEST_F(GameEnd, AfterAMateRemoveAndEditStartTheGameAgain) {
  expect_passed("AfterAMateRemoveAndEditStartTheGameAgain");
}
TEST_F(GameEnd, AfterResignAMoveIsKeptAndGoOrNewPlayAgain) {
  expect_passed("AfterResignAMoveIsKeptAndGoOrNewPlayAgain");
}
TEST_F(GameEnd, OpponentsMateWhileIdleIsAnswered) { expect_passed("OpponentsMateWhileIdleIsAnswered"); }
TEST_F(GameEnd, OpponentsStalemateWhileIdleAndTheMateAfterAnUndoAreAnswered) {
  expect_passed("OpponentsStalemateWhileIdleAndTheMateAfterAnUndoAreAnswered");
}
TEST_F(GameEnd, OpponentsStalemateWhileTheEnginePondersIsAnswered) {
  expect_passed("OpponentsStalemateWhileTheEnginePondersIsAnswered");
}
TEST_F(GameEnd, OpponentsStalemateWhileTheEngineWaitsIsAnswered) {
  expect_passed("OpponentsStalemateWhileTheEngineWaitsIsAnswered");
}
TEST_F(GameEnd, ALoadWithNoLegalMoveIsTold) { expect_passed("ALoadWithNoLegalMoveIsTold"); }
TEST_F(GameEnd, ASetUpWithNoLegalMoveIsToldOnceAGame) {
  for (const no_move_set_up& p : NO_MOVE_SET_UPS) {
    SCOPED_TRACE(p.fen);
    expect_passed(p.name);
  }
}

}  // namespace
