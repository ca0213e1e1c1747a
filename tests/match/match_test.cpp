// Two games under the real xboard (headless, on a virtual display) against
// Fairy-Max at 10 s + 0.1 s; the saved PGN must show two finished games
// with sound results: no illegal move, no time forfeit, no lost engine.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

TEST(Match, TwoGamesUnderXboardAgainstFairyMax) {
  if (!have_program("xboard") || !have_program("xvfb-run") || !have_program("fairymax"))
    GTEST_SKIP() << "xboard, xvfb-run or fairymax is missing (scripts/deps.sh installs them)";
  char dir_template[] = "/tmp/tarvish-match-test.XXXXXX";
  const char* dir = mkdtemp(dir_template);
  ASSERT_NE(dir, nullptr);
  const std::string pgn = std::string(dir) + "/games.pgn";
  const std::string cmd = std::string("TARVISH_BINARY='") + TARVISH_BINARY_PATH + "' '" + TARVISH_SOURCE_DIR +
                          "/bench/match' 2 fairymax 0:10+0.1 '" + pgn + "'";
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
  if (!HasFailure()) std::system((std::string("rm -rf '") + dir + "'").c_str());
}

}  // namespace
