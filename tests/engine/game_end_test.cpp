// The end of a game through the real program. Once the engine has sent its
// result or resigned, xboard can still send the opponent's move it wrote
// before it took the result in; the engine keeps such a move in the game
// record and answers none until a game or a turn starts again. Each case is
// a session in xboard's line orders, on its own engine; the cases run side
// by side, since each start spends over a second measuring the machine.
#include <gtest/gtest.h>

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
};

struct game_end_case {
  const char* name;
  std::vector<step> steps;
};

std::string run_step(engine_proc* e, const std::string& dir, const step& s) {
  const size_t flow_at = read_file(dir + "/flow.1").size();
  for (const std::string& l : s.input) send_line(e, l, 0);
  std::vector<std::string> got;
  std::string line;
  // The expected lines end the engine's turn (a result, or a move with the
  // engine then waiting), so the "hint" after them finds it idle or waiting
  // and anything more it sends comes before the reply.
  while (got.size() < s.expected.size()) {
    if (!read_line(e, &line, STEP_LINE_TIMEOUT_MS)) return "no more lines; got:" + joined_lines(got);
    got.push_back(line);
  }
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

const std::vector<game_end_case>& cases() {
  static const std::vector<game_end_case> all = {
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
  };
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

}  // namespace
