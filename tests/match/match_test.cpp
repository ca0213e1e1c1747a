// Two games under the real xboard (headless, on a virtual display) against
// Fairy-Max at 10 s + 0.1 s; the saved PGN must show two finished games
// with sound results: no illegal move, no time forfeit, no lost engine.
// xboard's debug files must show no move sent after a game's end, and a
// first move as White that was searched.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/thinking_line.h"

namespace {

bool have_program(const char* name) {
  const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1 || test -x /usr/games/" + name;
  return std::system(cmd.c_str()) == 0;
}

struct game {
  std::string white, black, result, text;
};

std::vector<game> read_pgn(const std::string& path) {
  std::ifstream in(path);
  std::vector<game> games;
  std::string line;
  auto tag = [](const std::string& l, const char* name) {
    const std::string head = std::string("[") + name + " \"";
    if (l.rfind(head, 0) != 0) return std::string("\x01");
    const size_t end = l.find('"', head.size());
    return l.substr(head.size(), end == std::string::npos ? std::string::npos : end - head.size());
  };
  while (std::getline(in, line)) {
    if (line.rfind("[Event ", 0) == 0) games.push_back({});
    if (games.empty()) continue;
    game& g = games.back();
    std::string v;
    if ((v = tag(line, "White")) != "\x01") g.white = v;
    else if ((v = tag(line, "Black")) != "\x01") g.black = v;
    else if ((v = tag(line, "Result")) != "\x01") g.result = v;
    else if (!line.empty() && line[0] != '[') g.text += line + "\n";
  }
  return games;
}

// The last comment before the result: how xboard says the game ended.
std::string ending_of(const game& g) {
  const size_t close = g.text.rfind('}');
  const size_t open = close == std::string::npos ? std::string::npos : g.text.rfind('{', close);
  return open == std::string::npos ? std::string() : g.text.substr(open + 1, close - open - 1);
}

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// xboard's debug files: "N >first : line" is what xboard sent to its first
// engine, "N <first : line" what that engine answered ("second:" for the
// second engine).
std::string seat_tag(const std::string& seat) { return seat == "first" ? "first :" : "second:"; }

// The seat whose feature line names Tarvish, empty when none does.
std::string tarvish_seat(const std::vector<std::string>& lines) {
  for (const std::string& l : lines)
    for (const char* seat : {"first", "second"})
      if (l.find("<" + seat_tag(seat) + " feature myname=\"Tarvish") != std::string::npos) return seat;
  return "";
}

// Moves the engine sent after a game had ended: xboard books such a move
// into the next game and takes it back.
int extra_moves(const std::vector<std::string>& lines, const std::string& seat) {
  int n = 0;
  for (const std::string& l : lines) n += l.rfind("Undoing extra move from " + seat, 0) == 0;
  return n;
}

// After the first "go" to the seat: whether a move came, and whether a
// thinking line came before it.
struct first_move {
  bool seen = false, searched = false;
};

first_move first_move_after_go(const std::vector<std::string>& lines, size_t from, const std::string& seat) {
  const std::string tag = seat_tag(seat);
  first_move m;
  bool after_go = false, thought = false;
  for (size_t i = from; i < lines.size() && !m.seen; ++i) {
    const std::string& l = lines[i];
    if (!after_go) {
      after_go = l.find(">" + tag + " go") != std::string::npos;
    } else if (l.find("<" + tag + " move ") != std::string::npos) {
      m.seen = true;
      m.searched = thought;
    } else if (const size_t at = l.find("<" + tag + " "); at != std::string::npos) {
      thought = thought || is_thinking_line(l.substr(at + tag.size() + 2));
    }
  }
  return m;
}

// The readers on debug files of real games that show both faults.
TEST(MatchDebugFile, RecordedFaultsAreFound) {
  const std::string logs = std::string(TARVISH_TEST_DATA_DIR) + "/xboard-logs/";
  const std::vector<std::string> late = read_lines(logs + "move-after-result.txt");
  ASSERT_FALSE(late.empty());
  EXPECT_EQ(extra_moves(late, "first"), 2);
  EXPECT_EQ(extra_moves(late, "second"), 0);

  const std::vector<std::string> start = read_lines(logs + "session-start-and-first-games.txt");
  ASSERT_FALSE(start.empty());
  EXPECT_EQ(tarvish_seat(start), "first");
  EXPECT_EQ(extra_moves(start, "first"), 0);
  // 1. ... as White straight after "go", with no thinking line.
  const first_move blind = first_move_after_go(start, 0, "first");
  EXPECT_TRUE(blind.seen);
  EXPECT_FALSE(blind.searched);
  // The next "go", as Black in the next game, was followed by thinking lines.
  size_t next = 0;
  while (next < start.size() && start[next].find("<first : move ") == std::string::npos) ++next;
  ASSERT_LT(next, start.size());
  const first_move searched = first_move_after_go(start, next, "first");
  EXPECT_TRUE(searched.seen);
  EXPECT_TRUE(searched.searched);
}

TEST(Match, TwoGamesUnderXboardAgainstFairyMax) {
  if (!have_program("xboard") || !have_program("xvfb-run") || !have_program("fairymax"))
    GTEST_SKIP() << "xboard, xvfb-run or fairymax is missing (scripts/deps.sh installs them)";
  char dir_template[] = "/tmp/tarvish-match-test.XXXXXX";
  const char* dir = mkdtemp(dir_template);
  ASSERT_NE(dir, nullptr);
  const std::string pgn = std::string(dir) + "/games.pgn";
  const std::string games_dir = std::string(dir) + "/games";
  const std::string cmd = std::string("MATCH_DIR='") + games_dir + "' TARVISH_BINARY='" + TARVISH_BINARY_PATH +
                          "' '" + TARVISH_SOURCE_DIR + "/bench/match' 2 fairymax 0:10+0.1 '" + pgn + "'";
  const int rc = std::system(cmd.c_str());
  EXPECT_EQ(rc, 0) << cmd;

  const std::vector<game> games = read_pgn(pgn);
  ASSERT_EQ(games.size(), 2u) << pgn;
  int tarvish_white = 0;
  for (const game& g : games) {
    const bool mine_white = g.white.find("Tarvish") != std::string::npos;
    const bool mine_black = g.black.find("Tarvish") != std::string::npos;
    EXPECT_TRUE(mine_white != mine_black) << g.white << " - " << g.black;
    tarvish_white += mine_white;
    const std::string end = ending_of(g);
    SCOPED_TRACE(g.white + " - " + g.black + " " + g.result + " {" + end + "}");
    EXPECT_TRUE(g.result == "1-0" || g.result == "0-1" || g.result == "1/2-1/2");
    for (const char* bad : {"llegal", "on time", "forfeit", "connection", "crash", "exit", "False", "abort"})
      EXPECT_EQ(end.find(bad), std::string::npos) << bad;
    // The ending names a reason that fits the result.
    const bool decisive = g.result != "1/2-1/2";
    const bool mate_or_resign = end.find("ate") != std::string::npos || end.find("resign") != std::string::npos;
    const bool draw_reason = end.find("epetition") != std::string::npos || end.find("50") != std::string::npos ||
                             end.find("talemate") != std::string::npos || end.find("aterial") != std::string::npos ||
                             end.find("raw") != std::string::npos;
    EXPECT_TRUE(decisive ? mate_or_resign : draw_reason);
  }
  // xboard alternates the colours.
  EXPECT_EQ(tarvish_white, 1);

  int white_games = 0;
  for (int g = 1; g <= 2; ++g) {
    const std::string debug = games_dir + "/xboard" + std::to_string(g) + ".debug";
    SCOPED_TRACE(debug);
    const std::vector<std::string> lines = read_lines(debug);
    const std::string seat = tarvish_seat(lines);
    ASSERT_FALSE(seat.empty()) << "no feature line of Tarvish";
    EXPECT_EQ(extra_moves(lines, seat), 0) << "a move sent after the game had ended";
    // The first engine has White.
    if (seat != "first") continue;
    ++white_games;
    const first_move m = first_move_after_go(lines, 0, seat);
    EXPECT_TRUE(m.seen);
    EXPECT_TRUE(m.searched) << "the first move as White came without a thinking line";
  }
  EXPECT_EQ(white_games, 1);
  if (!HasFailure()) std::system((std::string("rm -rf '") + dir + "'").c_str());
}

}  // namespace
