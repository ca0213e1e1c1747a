#include <string>
#include <vector>

#include "book_test_util.h"

namespace {

// Imports one PGN file into the book of dir through the book's globals, the
// way a start-up with "-a" does; returns add_pgn_file's result and the output.
int import_file(const book_dir& dir, const std::string& pgn, std::string* output = nullptr) {
  EXPECT_EQ(init_opening(dir.path.c_str(), dir.path.c_str()), 0);
  testing::internal::CaptureStdout();
  int rc = add_pgn_file(pgn.c_str());
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  if (output) *output = out;
  close_opening();
  return rc;
}

int import_text(const book_dir& dir, const std::string& text, std::string* output = nullptr) {
  const std::string pgn = dir.file("games.pgn");
  book_dir::write_text(pgn, text);
  return import_file(dir, pgn, output);
}

struct reader {
  idx_stream idx;
  dat_stream dat;
  idx_header header{};
  dat_entry record{};
  int32_t record_no = 0;
  int rc;
  explicit reader(const book_dir& d) {
    rc = open_files(d.path.c_str(), d.path.c_str(), &idx, &dat, &header, &record, &record_no);
    EXPECT_EQ(rc, 0);
  }
  ~reader() {
    if (rc == 0) close_files(&idx, &dat, &header);
  }
  int32_t find(const book_pos& p) { return find_position(&idx, &header, p.key, p.flags); }
  dat_entry at(const book_pos& p) {
    dat_entry d{};
    int32_t n = find(p);
    EXPECT_GE(n, 0);
    EXPECT_NE(n, BOOK_NOT_FOUND);
    if (n >= 0 && n != BOOK_NOT_FOUND) {
      EXPECT_EQ(read_dat_entry(&dat, uint32_t(n), &d), 0);
    }
    return d;
  }
  std::vector<std::string> moves(const book_pos& p) { return stored_moves(&dat, find(p)); }
};

struct depth_setting {
  int saved = pgn_depth;
  explicit depth_setting(int d) { pgn_depth = d; }
  ~depth_setting() { pgn_depth = saved; }
};

using moves_t = std::vector<std::string>;

TEST(PgnImport, StoresAGameAndCountsItsResult) {
  book_dir dir;
  std::string out;
  ASSERT_EQ(import_file(dir, fixture_path("basic.pgn"), &out), 0);
  EXPECT_EQ(out, "\nParsing game 1:\nParsing game 1:.");
  reader r(dir);
  EXPECT_EQ(r.header.count, 5);
  EXPECT_EQ(r.moves(book_after({})), moves_t{"e2e4"});
  EXPECT_EQ(r.moves(book_after({"e2e4"})), moves_t{"e7e5"});
  EXPECT_EQ(r.moves(book_after({"e2e4", "e7e5"})), moves_t{"g1f3"});
  EXPECT_EQ(r.moves(book_after({"e2e4", "e7e5", "g1f3"})), moves_t{"b8c6"});
  dat_entry last = r.at(book_after({"e2e4", "e7e5", "g1f3", "b8c6"}));
  EXPECT_EQ(last.white_wins, 1);
  EXPECT_EQ(last.black_wins + last.draws, 0);
  EXPECT_EQ(last.moves[0][0], 0);
}

TEST(PgnImport, DepthLimitsTheStoredFullMoves) {
  book_dir dir;
  depth_setting depth(1);
  std::string out;
  ASSERT_EQ(import_file(dir, fixture_path("basic.pgn"), &out), 0);
  EXPECT_EQ(out, "\nParsing game 1:\nParsing game 1:.");
  reader r(dir);
  EXPECT_EQ(r.header.count, 3);
  EXPECT_EQ(r.moves(book_after({"e2e4", "e7e5"})), moves_t{});
}

TEST(PgnImport, MovetextStartsAfterTheLastTag) {
  book_dir dir;
  ASSERT_EQ(import_file(dir, fixture_path("result_tag_not_last.pgn")), 0);
  reader r(dir);
  EXPECT_EQ(r.header.count, 5);
  EXPECT_EQ(r.moves(book_after({})), moves_t{"d2d4"});
  EXPECT_EQ(r.at(book_after({"d2d4", "d7d5", "c2c4", "e7e6"})).black_wins, 1);
}

// Clock comments, ';' comments, nested variations, glyphs, "1..." numbers,
// tags with digits and dots, a game without a result tag: the main lines
// are stored, the variations are not.
TEST(PgnImport, ReadsCommentsVariationsAndGlyphsOfRealFiles) {
  book_dir dir;
  std::string out;
  ASSERT_EQ(import_file(dir, fixture_path("real_features.pgn"), &out), 0);
  EXPECT_EQ(out.find("Skipping"), std::string::npos) << out;
  EXPECT_EQ(dir.err_log(), "");
  reader r(dir);
  EXPECT_EQ(r.moves(book_after({})), (moves_t{"e2e4", "d2d4"}));
  EXPECT_EQ(r.moves(book_after({"e2e4", "e7e5"})), moves_t{"g1f3"});
  EXPECT_EQ(r.moves(book_after({"e2e4", "e7e5", "g1f3"})), (moves_t{"b8c6", "g8f6"}));
  EXPECT_EQ(r.find(book_after({"e2e4", "e7e5", "g1f3", "d7d6"})), BOOK_NOT_FOUND);
  dat_entry e4 = r.at(book_after({"e2e4"}));
  EXPECT_EQ(e4.white_wins, 1);
  EXPECT_EQ(e4.draws, 1);
  EXPECT_EQ(r.at(book_after({"d2d4"})).black_wins, 1);  // from the result marker
  // 16 full moves of the first game: 16...c4 is its last stored move.
  book_pos p = book_after({"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4", "g8f6", "e1g1", "f8e7",
                           "f1e1", "b7b5", "a4b3", "d7d6", "c2c3", "e8g8", "h2h3", "c6b8", "d2d4", "b8d7",
                           "b1d2", "c8b7", "b3c2", "f8e8", "d2f1", "e7f8", "f1g3", "g7g6", "a2a4", "c7c5",
                           "d4d5", "c5c4"});
  EXPECT_EQ(r.at(p).white_wins, 1);
  EXPECT_EQ(r.at(p).moves[0][0], 0);
  EXPECT_EQ(r.moves(book_after({"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4"})), moves_t{"g8f6"});
}

TEST(PgnImport, ReadsCrLfLineEnds) {
  book_dir dir;
  std::string out;
  ASSERT_EQ(import_file(dir, fixture_path("crlf.pgn"), &out), 0);
  EXPECT_EQ(out.find("Skipping"), std::string::npos) << out;
  reader r(dir);
  EXPECT_EQ(r.moves(book_after({})), (moves_t{"f2f3", "e2e4"}));
  EXPECT_EQ(r.at(book_after({"f2f3", "e7e5", "g2g4", "d8h4"})).black_wins, 1);
  EXPECT_EQ(r.at(book_after({"e2e4", "e7e5", "d1h5", "b8c6", "f1c4", "g8f6", "h5f7"})).white_wins, 1);
}

TEST(PgnImport, SkipsGamesThatCannotBeReplayedAndGoesOn) {
  book_dir dir;
  std::string out;
  ASSERT_EQ(import_file(dir, fixture_path("edge_cases.pgn"), &out), 0);
  EXPECT_EQ(out,
            "\nParsing game 1:Skipping - no game result"
            "\nParsing game 2:Skipping\n"
            "\nParsing game 3:Skipping\n"
            "\nParsing game 4:Skipping\n"
            "\nParsing game 5:\nParsing game 5:....");
  const std::string log = dir.err_log();
  EXPECT_NE(log.find("warning : parse_pgn_file() skipping game 01\n"), std::string::npos);
  EXPECT_NE(log.find("warning : parse_pgn_file() skipping game 02\n"), std::string::npos);
  EXPECT_NE(log.find("warning : parse_pgn_file() skipping game 04 - set-up position\n"), std::string::npos);
  // The fragment starts one character before the game's "[Event", that
  // character made a newline.
  const size_t frame = log.find("<<<<<<<<<<<<<<<< Game fragment >>>>>>>>>>>>>>>>\n");
  ASSERT_NE(frame, std::string::npos) << log;
  EXPECT_NE(log.find("\n[Event \"Illegal\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf6", frame), std::string::npos) << log;
  reader r(dir);
  EXPECT_EQ(r.moves(book_after({})), moves_t{"e2e4"});
  EXPECT_EQ(r.moves(book_after({"e2e4"})), moves_t{"d7d5"});
  EXPECT_EQ(r.moves(book_after({"e2e4", "d7d5", "e4e5", "f7f5"})), moves_t{"e5f6"});
  book_pos p = book_after({"e2e4", "d7d5", "e4e5", "f7f5", "e5f6", "g7g6", "f6e7", "g8f6"});
  EXPECT_EQ(r.moves(p), moves_t{"e7d8Q"});
  make_move(&p, "e7d8Q");
  EXPECT_EQ(r.moves(p), moves_t{"e8d8"});
}

TEST(PgnImport, DamagedTextSkipsOnlyTheDamagedGames) {
  book_dir dir;
  std::string out;
  ASSERT_EQ(import_file(dir, fixture_path("damaged.pgn"), &out), 0);
  EXPECT_EQ(out,
            "\nParsing game 1:\nParsing game 1:."
            "\nParsing game 2:Skipping\n"
            "\nParsing game 3:Skipping\n"
            "\nParsing game 4:\nParsing game 4:"
            "\nParsing game 5:Skipping\n"
            "\nParsing game 6:Skipping\n"
            "\nParsing game 7:\nParsing game 7:");
  const std::string log = dir.err_log();
  for (const char* why : {"move token too long", "comment not closed", "variation not closed", "tag value not closed"})
    EXPECT_NE(log.find(std::string("skipping game 03 - ") + why + "\n"), std::string::npos) << why;
  reader r(dir);
  EXPECT_EQ(r.moves(book_after({})), (moves_t{"e2e4", "d2d4", "c2c4"}));
  EXPECT_EQ(r.moves(book_after({"c2c4"})), moves_t{"c7c5"});
  EXPECT_EQ(r.find(book_after({"g2g3"})), BOOK_NOT_FOUND);
}

// Every cut of a file, and junk bytes: the scan ends, only whole games count.
TEST(PgnImport, TruncatedTextAndJunkNeverOverrun) {
  const std::string text = book_dir::read_text(fixture_path("real_features.pgn"));
  book_dir dir;
  ASSERT_EQ(init_opening(dir.path.c_str(), dir.path.c_str()), 0);
  std::vector<char> buf;
  testing::internal::CaptureStdout();
  for (size_t cut = 0; cut <= text.size(); cut += 7) {
    // Exactly the cut bytes in their own allocation, so that a read past the
    // end shows under the address sanitizer.
    buf.assign(text.begin(), text.begin() + long(cut));
    book_pos pos;
    const char* t = buf.empty() ? "" : buf.data();
    EXPECT_EQ(parse_pgn_file(&idx_file, &dat_file, &the_idx_header, &cur_dat_entry, &cur_dat_number, &pos, t, cut), 0);
  }
  std::string junk = "[Event \"x\"]\n1. e4 \x01\xff\x00 e5 1-0\n\x7f\x80[[[(((\n{";
  junk += std::string("\0\0\0", 3) + "1. e4 e5 2. " + std::string(300, 'N');
  book_pos pos;
  EXPECT_EQ(parse_pgn_file(&idx_file, &dat_file, &the_idx_header, &cur_dat_entry, &cur_dat_number, &pos, junk.data(),
                           junk.size()),
            0);
  testing::internal::GetCapturedStdout();
  close_opening();
  reader r(dir);
  // The whole first game was in many of the cuts; the variations never were.
  EXPECT_EQ(r.moves(book_after({})), (moves_t{"e2e4", "d2d4"}));
  EXPECT_EQ(r.find(book_after({"e2e4", "e7e5", "g1f3", "d7d6"})), BOOK_NOT_FOUND);
}

// A book imported with frequent sorts equals one imported with none once
// both are sorted: the periodic sorts change no answer.
TEST(PgnImport, PeriodicSortsGiveTheSameBook) {
  std::string text;
  for (const char* f : {"real_features.pgn", "crlf.pgn", "basic.pgn", "edge_cases.pgn"})
    text += book_dir::read_text(fixture_path(f)) + "\n";
  book_dir often, never;
  const int saved = import_sort_threshold;
  import_sort_threshold = 3;
  std::string out;
  EXPECT_EQ(import_text(often, text, &out), 0);
  EXPECT_NE(out.find("Sorting index"), std::string::npos);
  import_sort_threshold = 1000000;
  EXPECT_EQ(import_text(never, text), 0);
  import_sort_threshold = saved;
  for (const book_dir* d : {&often, &never}) {
    reader r(*d);
    testing::internal::CaptureStdout();
    EXPECT_EQ(merge_do(&r.idx, &r.header), 0);
    testing::internal::GetCapturedStdout();
  }
  EXPECT_EQ(book_dir::read_text(often.file("idx")), book_dir::read_text(never.file("idx")));
  EXPECT_EQ(book_dir::read_text(often.file("dat")), book_dir::read_text(never.file("dat")));
}

// Import, then follow each game through the book: every position has its
// record, the game's move among its moves, and the games counted.
TEST(PgnImport, RoundTripFindsEveryStoredMove) {
  book_dir dir;
  std::string text;
  const char* results[] = {"1-0", "0-1", "1/2-1/2"};
  const std::vector<moves_t> games = {
      {"e4", "c5", "Nf3", "d6", "d4", "cxd4", "Nxd4", "Nf6", "Nc3", "a6"},
      {"e4", "c5", "Nf3", "Nc6", "d4", "cxd4", "Nxd4", "g6"},
      {"e4", "c5", "Nc3", "Nc6", "g3", "g6", "Bg2", "Bg7"},
  };
  for (size_t g = 0; g < games.size(); ++g) {
    text += "[Event \"G" + std::to_string(g) + "\"]\n[Result \"" + results[g] + "\"]\n\n";
    for (size_t i = 0; i < games[g].size(); ++i)
      text += (i % 2 ? "" : std::to_string(i / 2 + 1) + ". ") + games[g][i] + " ";
    text += std::string(results[g]) + "\n\n";
  }
  ASSERT_EQ(import_text(dir, text), 0);
  const std::vector<std::vector<const char*>> coords = {
      {"e2e4", "c7c5", "g1f3", "d7d6", "d2d4", "c5d4", "f3d4", "g8f6", "b1c3", "a7a6"},
      {"e2e4", "c7c5", "g1f3", "b8c6", "d2d4", "c5d4", "f3d4", "g7g6"},
      {"e2e4", "c7c5", "b1c3", "b8c6", "g2g3", "g7g6", "f1g2", "f8g7"},
  };
  reader r(dir);
  for (size_t g = 0; g < coords.size(); ++g) {
    book_pos p = book_after({});
    for (const char* m : coords[g]) {
      moves_t here = r.moves(p);
      EXPECT_NE(std::find(here.begin(), here.end(), m), here.end()) << "game " << g << " move " << m;
      ASSERT_EQ(make_move(&p, m), 0);
      EXPECT_NE(r.find(p), BOOK_NOT_FOUND);
    }
  }
  dat_entry c5 = r.at(book_after({"e2e4", "c7c5"}));
  EXPECT_EQ(c5.white_wins, 1);
  EXPECT_EQ(c5.black_wins, 1);
  EXPECT_EQ(c5.draws, 1);
  EXPECT_EQ(r.moves(book_after({"e2e4", "c7c5"})), (moves_t{"g1f3", "b1c3"}));
  EXPECT_EQ(r.moves(book_after({"e2e4", "c7c5", "g1f3"})), (moves_t{"d7d6", "b8c6"}));
  dat_entry nf3 = r.at(book_after({"e2e4", "c7c5", "g1f3"}));
  EXPECT_EQ(nf3.white_wins + nf3.black_wins + nf3.draws, 2);
}

// err.1 without its time-stamp lines, which differ from run to run.
std::string log_without_stamps(const book_dir& dir) {
  const std::string log = dir.err_log();
  std::string out;
  for (size_t at = 0; at < log.size();) {
    size_t nl = log.find('\n', at);
    nl = nl == std::string::npos ? log.size() : nl + 1;
    const size_t lead = at < log.size() && log[at] == ' ' ? 1 : 0;
    if (log.compare(at + lead, 5, "===> ") != 0) out.append(log, at, nl - at);
    at = nl;
  }
  return out;
}

struct window_setting {
  size_t saved = pgn_window;
  explicit window_setting(size_t n) { pgn_window = n; }
  ~window_setting() { pgn_window = saved; }
};

// A file is read through a window of fixed size. Read through small ones,
// so that every kind of token, tag, comment, fault and fragment meets the
// window's edge somewhere, it gives the output, the log and the book of the
// whole text read at once.
TEST(PgnImport, AFileReadThroughASmallWindowReadsLikeTheWholeText) {
  std::string text;
  for (const char* f : {"real_features.pgn", "damaged.pgn", "crlf.pgn", "edge_cases.pgn", "basic.pgn"})
    text += book_dir::read_text(fixture_path(f)) + "\n";
  // Lines longer than any window: a comment, a tag value, a run of spaces.
  text += "[Event \"Long\"]\n[Annotator \"" + std::string(5000, 'a') + "\"]\n[Result \"0-1\"]\n\n1. d4 {" +
          std::string(7000, 'c') + "} Nf6" + std::string(3000, ' ') + "2. c4 e6 0-1\n";
  text += "[Event \"Unclosed " + std::string(900, 'u') + "\"]\n[Result \"1-0\"]\n\n1. e4 {no end\n\n";
  text += book_dir::read_text(fixture_path("basic.pgn"));

  // The file whole and cut inside its last games.
  for (size_t cut : {text.size(), text.size() - 20, text.size() - 2100}) {
    const std::string t = text.substr(0, cut);
    book_dir whole;
    ASSERT_EQ(init_opening(whole.path.c_str(), whole.path.c_str()), 0);
    testing::internal::CaptureStdout();
    book_pos pos;
    EXPECT_EQ(
        parse_pgn_file(&idx_file, &dat_file, &the_idx_header, &cur_dat_entry, &cur_dat_number, &pos, t.data(), cut),
        0);
    const std::string out_whole = testing::internal::GetCapturedStdout();
    close_opening();
    EXPECT_NE(out_whole.find("Skipping"), std::string::npos);
    ASSERT_NE(log_without_stamps(whole).find("comment not closed"), std::string::npos);

    for (size_t window : {800, 801, 1000, 1023, 4096}) {
      window_setting w(window);
      book_dir dir;
      std::string out;
      ASSERT_EQ(import_text(dir, t, &out), 0) << window;
      EXPECT_EQ(out, out_whole) << window << " " << cut;
      EXPECT_EQ(log_without_stamps(dir), log_without_stamps(whole)) << window << " " << cut;
      EXPECT_EQ(book_dir::read_text(dir.file("idx")), book_dir::read_text(whole.file("idx"))) << window << " " << cut;
      EXPECT_EQ(book_dir::read_text(dir.file("dat")), book_dir::read_text(whole.file("dat"))) << window << " " << cut;
    }
  }
}

// A byte-order mark at the start is not text: the first game is game 1 and
// nothing is logged, read from a file or from memory.
TEST(PgnImport, AByteOrderMarkIsPassedOver) {
  const std::string game = book_dir::read_text(fixture_path("basic.pgn"));
  const std::string marked = "\xEF\xBB\xBF" + game;
  book_dir dir;
  std::string out;
  ASSERT_EQ(import_text(dir, marked, &out), 0);
  EXPECT_EQ(out, "\nParsing game 1:\nParsing game 1:.");
  EXPECT_EQ(dir.err_log(), "");
  reader r(dir);
  EXPECT_EQ(r.moves(book_after({})), moves_t{"e2e4"});

  book_dir mem;
  ASSERT_EQ(init_opening(mem.path.c_str(), mem.path.c_str()), 0);
  testing::internal::CaptureStdout();
  book_pos pos;
  EXPECT_EQ(parse_pgn_file(&idx_file, &dat_file, &the_idx_header, &cur_dat_entry, &cur_dat_number, &pos,
                           marked.data(), marked.size()),
            0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nParsing game 1:\nParsing game 1:.");
  close_opening();
  EXPECT_EQ(mem.err_log(), "");
  // A mark anywhere else is damage, as before.
  book_dir later;
  ASSERT_EQ(import_text(later, game + "\n\xEF\xBB\xBF" + game, &out), 0);
  EXPECT_NE(out.find("Parsing game 2:Skipping"), std::string::npos) << out;
}

// Games of other variants are skipped with the variant named; the names of
// standard chess let a game in.
TEST(PgnImport, GamesOfOtherVariantsAreSkipped) {
  const struct {
    const char* variant;
    bool stored;
  } cases[] = {{"Three-check", false}, {"King of the Hill", false}, {"Atomic", false}, {"Crazyhouse", false},
               {"Standard", true},     {"chess", true},             {"", true}};
  for (const auto& c : cases) {
    book_dir dir;
    std::string out;
    const std::string text = std::string("[Event \"V\"]\n[Variant \"") + c.variant +
                             "\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6 4. Qxf7# 1-0\n";
    ASSERT_EQ(import_text(dir, text, &out), 0) << c.variant;
    reader r(dir);
    EXPECT_EQ(r.header.count, c.stored ? 8 : 1) << c.variant;
    if (c.stored) {
      EXPECT_EQ(dir.err_log(), "") << c.variant;
      EXPECT_EQ(r.at(book_after({"e2e4"})).white_wins, 1) << c.variant;
    } else {
      EXPECT_EQ(out, "\nParsing game 1:Skipping\n") << c.variant;
      EXPECT_NE(dir.err_log().find(std::string("skipping game 05 - variant \"") + c.variant + "\"\n"),
                std::string::npos)
          << dir.err_log();
      // At the very start of the file the fragment's newline takes the '['.
      EXPECT_NE(dir.err_log().find("\nEvent \"V\"]\n[Variant"), std::string::npos) << dir.err_log();
    }
  }
}

TEST(PgnImport, AnEmptyOrMissingFileFails) {
  book_dir dir;
  EXPECT_EQ(import_text(dir, ""), -1);
  EXPECT_NE(dir.err_log().find("load_pgn_file() 02\n"), std::string::npos);
  EXPECT_NE(dir.err_log().find("add_pgn_file() 01\n"), std::string::npos);
  EXPECT_EQ(import_file(dir, dir.file("missing.pgn")), -1);
  EXPECT_NE(dir.err_log().find("load_pgn_file() 01\n"), std::string::npos);
  // A folder has no text to stream.
  EXPECT_EQ(import_file(dir, dir.path), -1);
  EXPECT_NE(dir.err_log().find("load_pgn_file() 03 - not a regular file\n"), std::string::npos);
}

}  // namespace
