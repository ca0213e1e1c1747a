/*
 * Plays scripted sessions against a live engine process and reports each outcome as text, where an
 * empty string means success and anything else is the reason for failure. A case gets its own
 * temporary folder and engine, and its steps run in order on that one engine, so each step starts
 * from the position the earlier ones left. A step sends its input, gathers output until the
 * expected move and result have come, then has the gathered lines judged as a whole. The first
 * failure stops the case, but the cleanup still runs.
 */
#include "tests/engine/claim_steps.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "tests/engine/protocol_harness.h"

bool is_result(const std::string& line) {
  return line.rfind("1-0", 0) == 0 || line.rfind("0-1", 0) == 0 || line.rfind("1/2-1/2", 0) == 0;
}

namespace {

// A thinking line: depth, score, time, nodes, then the line of play.
bool thinking_score(const std::string& line, int* score) {
  int depth = 0, cs = 0;
  unsigned nodes = 0;
  // Four leading numbers are enough; the line of play after them is not checked. A failed parse
  // may still have written *score, so callers use it only on true.
  return std::sscanf(line.c_str(), "%d %d %d %u", &depth, score, &cs, &nodes) == 4;
}

bool no_move(const step& s) { return s.move.empty() || s.move == NO_MOVE_AFTER_A_SEARCH; }

bool move_matches(const std::string& move, const std::string& want) {
  for (size_t at = 0;;) {
    const size_t bar = want.find('|', at);
    // For "a3b4|c3b4" the first pass takes 4 characters from 0, the second starts at 5. With no
    // further bar, npos - at is a huge count that substr cuts to the end of the text.
    if (line_matches(move, want.substr(at, bar - at))) return true;
    if (bar == std::string::npos) return false;
    at = bar + 1;
  }
}

// Builds the folder's book from the PGN text, as a user would with -a.
std::string make_book(const std::string& dir, const char* pgn) {
  const std::string path = dir + "/book.pgn";
  // The unnamed stream closes at the end of this statement, so the whole text is on disk before
  // the import reads it.
  std::ofstream(path) << pgn;
  const run_result r = run_tarvish({"-ht", "1", "-fi", dir, "-fd", dir, "-fe", dir, "-a", path}, dir, "", 60000);
  return r.status == 0 ? "" : "the book import failed: " + r.out + r.err;
}

}  // namespace

// Sorts each line into the first kind it fits, so an expected reply that looks like a move, result
// or thinking line would never count as a reply. Replies must come in order, but their place among
// the other lines is not checked.
std::string check_step(const step& s, const std::vector<std::string>& got) {
  std::vector<std::string> moves, results;
  int thinking = 0, last_score = 0;
  size_t replies = 0;
  for (const std::string& l : got) {
    int score = 0;
    if (l.rfind("move ", 0) == 0)
      moves.push_back(l.substr(5));
    else if (is_result(l))
      results.push_back(l);
    else if (thinking_score(l, &score))
      ++thinking, last_score = score;
    else if (replies < s.replies.size() && l == s.replies[replies])
      ++replies;
    else if (!l.empty())
      return "unexpected line [" + l + "]";
  }
  if (replies < s.replies.size()) return "expected [" + s.replies[replies] + "]";
  // A second move fails the step even if both match.
  if (no_move(s) ? !moves.empty() : moves.size() != 1 || !move_matches(moves[0], s.move))
    return "expected move [" + s.move + "]";
  if (s.result.empty() ? !results.empty() : results.size() != 1 || results[0] != s.result)
    return "expected result [" + s.result + "]";
  if (s.real_scores && (thinking == 0 || last_score == 0)) return "no thinking line, or the last one scores 0";
  return "";
}

std::string run_step(engine_proc* e, const std::string& dir, const step& s) {
  // Measured before anything is sent, so that a search this step starts is logged past this point.
  const size_t flow_at = read_file(dir + "/flow.1").size();
  for (const std::string& l : s.input) send_line(e, l, 0);
  std::vector<std::string> got;
  std::string line;
  // The move, and the result when one is due, end the turn: the "hint"
  // sent after them finds the engine idle or waiting, and whatever else it
  // sends for this step comes before the reply.
  bool moved = no_move(s), ended = s.result.empty();
  while (!moved || !ended) {
    if (!read_line(e, &line, STEP_LINE_TIMEOUT_MS)) return "no more lines; got:" + joined_lines(got);
    got.push_back(line);
    if (line.rfind("move ", 0) == 0) moved = true;
    // A result that comes before the expected move does not end the wait.
    if (moved && is_result(line)) ended = true;
  }
  if (std::string why = read_up_to_hint_reply(e, &got); !why.empty()) return why;
  if (std::string why = check_step(s, got); !why.empty()) return why + "; got:" + joined_lines(got);
  // search_started_since returns "" when it finds no search, which is success here and failure on
  // the next line.
  if (s.move.empty()) return search_started_since(dir, flow_at);
  if (s.move == NO_MOVE_AFTER_A_SEARCH && search_started_since(dir, flow_at).empty()) return "no search started";
  return "";
}

std::string run_case(const claim_case& c) {
  const std::string dir = make_temp_dir();
  if (dir.empty()) return "no temporary folder";
  std::string why = c.book_pgn ? make_book(dir, c.book_pgn) : "";
  engine_proc engine;
  const std::string binary = c.env.empty() ? tarvish_binary_path() : tarvish_test_engine_path();
  if (why.empty() && !start_engine(&engine, dir, c.args, c.env, binary)) why = "cannot start " + binary;
  for (size_t i = 0; i < c.steps.size() && why.empty(); ++i) {
    why = run_step(&engine, dir, c.steps[i]);
    // Quoting input[0] requires every step to have at least one input line.
    if (!why.empty()) why = "step " + std::to_string(i) + " (first input \"" + c.steps[i].input[0] + "\"): " + why;
  }
  // The engine goes first, so it is not still using the folder being removed.
  kill_engine(&engine);
  remove_tree(dir);
  return why;
}

std::vector<std::string> then(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::string> clocks_then(const std::string& line) { return then(CLOCKS, {line}); }

std::map<std::string, std::string> run_cases_without_resigning(const std::vector<claim_case>& cases) {
  const char* old = std::getenv("TARVISH_WONT_RESIGN");
  // Copied because setenv may invalidate the pointer getenv returned; old itself is later only
  // tested for null, which tells an unset variable from an empty one.
  const std::string saved = old ? old : "";
  setenv("TARVISH_WONT_RESIGN", "1", 1);
  std::map<std::string, std::string> results = run_cases_in_parallel(cases, run_case);
  if (old)
    setenv("TARVISH_WONT_RESIGN", saved.c_str(), 1);
  else
    unsetenv("TARVISH_WONT_RESIGN");
  return results;
}
