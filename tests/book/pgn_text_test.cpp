// The PGN reader over a file, through windows of every size in a range, so
// that each tag, token, comment, line start and resync point meets the
// window's edge: it reads the games the whole text in memory gives.
#include <string>
#include <vector>

#include "book_test_util.h"

namespace {

struct seen_game {
  long long start, event;
  int result;
  bool unfinished, setup, other_variant;
  std::string fault, moves, fragment;
  bool operator==(const seen_game&) const = default;
};

void collect_move(pgn_game* g, const pgn_token& t) {
  *static_cast<std::string*>(g->sink) += std::string(t.text) + " ";
}

std::vector<seen_game> read_games(pgn_source* src) {
  std::vector<seen_game> out;
  pgn_game g;
  std::string moves;
  g.on_move = collect_move;
  g.sink = &moves;
  for (;;) {
    moves.clear();
    const int rc = pgn_next_game(src, &g);
    EXPECT_GE(rc, 0);
    if (rc != 0) break;
    out.push_back({g.start, g.event, g.result, g.unfinished, g.setup, g.other_variant, g.fault ? g.fault : "", moves,
                   pgn_fragment(src, &g)});
  }
  return out;
}

TEST(PgnText, EveryWindowSizeReadsTheGamesOfTheWholeText) {
  std::string text;
  for (const char* f : {"damaged.pgn", "real_features.pgn", "edge_cases.pgn", "crlf.pgn", "damaged.pgn"})
    text += book_dir::read_text(fixture_path(f)) + "\n";
  // Damage followed by tag sections of several lines, with blank lines
  // and blanks before the tags: the reader resumes at their first line.
  for (int i = 0; i < 6; ++i)
    text += "1. e4 {broken\n\n" + std::string(size_t(i * 37), ' ') + "\n[Event \"T" + std::to_string(i) +
            "\"]\n  \n[Site \"S\"]\n\t[Result \"1-0\"]\n\n1. d4 d5 1-0\n\n";
  // Damage inside a tag section whose lines stand far apart: the reader
  // passes over its further tags to the next game.
  for (int gap : {300, 700, 1500})
    text += "[Event \"Gap\"]\n[Site \"unclosed\n" + std::string(size_t(gap), '\n') + "[Date \"x\"]\n" +
            std::string(size_t(gap), ' ') + "\n[Result \"1-0\"]\n\n1. e4 e5 1-0\n\n[Event \"After\"]\n[Result \"0-1\"]\n\n1. "
            "d4 d5 0-1\n\n";
  text += "\xEF\xBB\xBF";  // a mark inside the text is damage
  text += book_dir::read_text(fixture_path("basic.pgn"));

  pgn_source mem;
  pgn_open_text(&mem, text.data(), text.size());
  const std::vector<seen_game> expected = read_games(&mem);
  pgn_close(&mem);
  ASSERT_GT(expected.size(), 20u);

  book_dir dir;
  const std::string path = dir.file("t.pgn");
  book_dir::write_text(path, text);
  const size_t saved = pgn_window;
  for (size_t w = 800; w < 1400; ++w) {
    pgn_window = w;
    pgn_source src;
    const char* why = nullptr;
    ASSERT_EQ(pgn_open_file(&src, path.c_str(), &why), 0);
    const std::vector<seen_game> got = read_games(&src);
    pgn_close(&src);
    ASSERT_EQ(got.size(), expected.size()) << "window " << w;
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "window " << w << ", game " << i;
  }
  pgn_window = saved;
}

}  // namespace
