// Sessions in xboard's line orders, step by step: each step sends its lines
// back to back and names the engine's move and the result line that must
// follow (or that none may). The claim and front-end rule tables share them.
#pragma once

#include <map>
#include <string>
#include <vector>

inline const std::string REPETITION = "1/2-1/2 {Draw by repetition}";
inline const std::string FIFTY_MOVES = "1/2-1/2 {Draw 50 move rule}";
// The move of a step whose turn searches and then sends no move (a claim
// weighed by a search).
inline const std::string NO_MOVE_AFTER_A_SEARCH = "(a search, no move)";

struct step {
  std::vector<std::string> input;
  // The engine's move: "" for none (and no search), NO_MOVE_AFTER_A_SEARCH
  // for none after a search, a text ending in '*' for any move it begins;
  // alternatives are parted by '|'.
  std::string move;
  // The result line that must follow the move (or the input, without a
  // move); "" for none.
  std::string result;
  // The last thinking line (the deepest iteration's best line) has a score
  // other than 0: the search saw the position's real value, not draws
  // inherited from the root.
  bool real_scores;
  // The other lines the step must bring, in this order (an illegal-move
  // reply, an error); no line beyond them, the move, the result and
  // thinking lines may come.
  std::vector<std::string> replies = {};
};

struct claim_case {
  const char* name;
  std::vector<step> steps;
  // When set, the folder gets a book made from this PGN text before the
  // engine starts.
  const char* book_pgn = nullptr;
  // Switches after the harness's own (-ht 1 and the folders).
  std::vector<std::string> args = {};
  // When set, the test build of the engine runs, with these "NAME=value"
  // in its environment.
  std::vector<std::string> env = {};
};

bool is_result(const std::string& line);
// "" when the lines the engine sent for the step are what it names.
std::string check_step(const step& s, const std::vector<std::string>& got);
// Sends the step's lines and reads up to the move, the result and the
// reply to a following "hint": "" or why the step failed.
struct engine_proc;
std::string run_step(engine_proc* e, const std::string& dir, const step& s);
// The case's steps in order on a fresh engine in a fresh folder.
std::string run_case(const claim_case& c);
// Runs the cases side by side (run_cases_in_parallel) on engines that never
// resign: the sessions are about claims and moves, and a lost side might
// search on long enough to give up.
std::map<std::string, std::string> run_cases_without_resigning(const std::vector<claim_case>& cases);

std::vector<std::string> then(std::vector<std::string> a, const std::vector<std::string>& b);
inline const std::vector<std::string> CLOCKS = {"time 6000", "otim 6000"};
std::vector<std::string> clocks_then(const std::string& line);
