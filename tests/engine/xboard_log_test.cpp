// Sessions in the line orders and timings of a real xboard 4.9.1 debug log
// (tests/data/xboard-logs): how it starts a game as White or Black, from
// the start or from an opening line in force mode, how it ends a game while
// the engine thinks, and its take-back. One engine serves the whole suite,
// as one serves a whole match; every test begins with "new".
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/engine/protocol_harness.h"

namespace {


int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// " 5 23 0 2637  b7-b5 ...": depth, score, time, nodes, line.
bool is_thinking_line(const std::string& s) { return s.size() > 1 && s[0] == ' ' && s[1] >= '0' && s[1] <= '9'; }

// What xboard sends at the start of every game (the engine set not to ponder).
const std::vector<std::string> GAME_SETUP = {"new", "random", "ics -", "level 0 0:10 0.1", "post", "hard", "easy"};
// The log's first opening: 1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6, in force mode.
const std::vector<std::string> OPENING = {"force", "e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4", "g8f6"};
// xboard's lines when the engine is to move as White.
const std::vector<std::string> GO_AS_WHITE = {"computer", "black", "time 1000", "otim 1000", "white", "go"};

// A log's lines, each with the time of the stamp line "===> hh:mm:ss.ms <==="
// above it (milliseconds of the day; -1 before the first stamp).
struct stamped_line {
  int64_t ms;
  std::string text;
};
std::vector<stamped_line> stamped_lines(const std::string& log) {
  std::vector<stamped_line> lines;
  int64_t at = -1;
  size_t from = 0;
  while (from < log.size()) {
    size_t nl = log.find('\n', from);
    if (nl == std::string::npos) nl = log.size();
    const std::string line = log.substr(from, nl - from);
    from = nl + 1;
    unsigned h = 0, m = 0, sec = 0, ms = 0;
    char end[8] = {0};
    if (std::sscanf(line.c_str(), "===> %2u:%2u:%2u.%u %4s", &h, &m, &sec, &ms, end) == 5 &&
        std::string(end) == "<===")
      at = ((int64_t(h) * 60 + m) * 60 + sec) * 1000 + ms;
    else
      lines.push_back({at, line});
  }
  return lines;
}

// Milliseconds from one stamp to a later one, across midnight too.
int64_t stamp_gap(int64_t from, int64_t to) { return to >= from ? to - from : to + 86400000 - from; }

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class XboardLog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = make_temp_dir();
    engine = new engine_proc;
    started = !dir.empty() && start_engine(engine, dir);
    if (!started) return;
    send_line(engine, "xboard", 0);
    send_line(engine, "protover 2", 0);
    std::string line;
    started = false;
    while (!started && read_line(engine, &line, 30000)) started = starts_with(line, "feature ");
  }
  static void TearDownTestSuite() {
    kill_engine(engine);
    delete engine;
    engine = nullptr;
    remove_tree(dir);
  }
  void SetUp() override {
    ASSERT_TRUE(started) << "cannot start " << tarvish_binary_path();
    // Whatever the last test left running ends here.
    send_all({"force", "new"});
    sync();
  }

  // The lines at once, as xboard writes them within a millisecond.
  static void send_all(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) send_line(engine, l, 0);
  }
  // Sends "hint" and returns every line before its reply (empty with a
  // failure when none came).
  static std::vector<std::string> sync(int timeout_ms = 10000) {
    send_line(engine, "hint", 0);
    std::vector<std::string> seen;
    std::string line;
    while (read_line(engine, &line, timeout_ms)) {
      if (line == HINT_REPLY) return seen;
      seen.push_back(line);
    }
    ADD_FAILURE() << "no reply to hint";
    return seen;
  }
  // Reads until a line that starts with one of the prefixes; all lines go
  // to *seen. The matching line, or "" after the timeout.
  static std::string read_until(const std::vector<const char*>& prefixes, int timeout_ms,
                                std::vector<std::string>* seen) {
    const int64_t end = now_ms() + timeout_ms;
    std::string line;
    while (now_ms() < end && read_line(engine, &line, int(end - now_ms()))) {
      seen->push_back(line);
      for (const char* p : prefixes)
        if (starts_with(line, p)) return line;
    }
    return "";
  }
  // A log file's text from a byte offset on.
  static std::string log_from(const char* name, size_t offset) {
    const std::string all = read_file(dir + "/" + name);
    return offset < all.size() ? all.substr(offset) : std::string();
  }
  static size_t log_size(const char* name) { return read_file(dir + "/" + name).size(); }
  static double cpu_seconds() { return cpu_seconds_so_far(engine->pid); }

  static engine_proc* engine;
  static std::string dir;
  static bool started;
};

engine_proc* XboardLog::engine = nullptr;
std::string XboardLog::dir;
bool XboardLog::started = false;

// The engine's clock is read from "time" whichever side "white", "black"
// and "go" then give it: its first move comes after a finished iteration,
// never after a few ms with nothing searched, and keeps to the time rules,
// checked on the engine's own time stamps. The 10 s clock gives the move a
// thirtieth, 33 cs. From depth 5 on no further iteration begins once 65% of
// that is used; the search stops once 95% is used. On a clock under a
// minute every root move is compared one ply deep first, so the limit holds
// from the first iteration on.
TEST_F(XboardLog, FirstMoveIsSearchedAndKeepsToTheClock) {
  constexpr int64_t ALLOTMENT_CS = 1000 / 30;
  // The clock counts whole centiseconds: a time read as n cs may be up to
  // 10 ms more. Each stamp is taken before the test it precedes.
  constexpr int64_t NEXT_ITERATION_BY_MS = (ALLOTMENT_CS * 65 / 100 + 1) * 10;
  constexpr int64_t HARD_STOP_BY_MS = (ALLOTMENT_CS * 95 / 100 + 2) * 10;
  // From the hard limit to the end: the clock is read every thousand
  // quiescence nodes at most, then the search unwinds. Twice the allotment
  // lies far beyond.
  constexpr int64_t STOP_MARGIN_MS = 80;
  const struct {
    const char* name;
    std::vector<std::string> lines;
  } cases[] = {
      {"White from the start", join({GAME_SETUP, GO_AS_WHITE})},
      {"White after an opening line", join({GAME_SETUP, OPENING, GO_AS_WHITE})},
      // The log's second game: the opponent's 5. d3 comes with the clock.
      {"Black after an opening line", join({GAME_SETUP, OPENING, {"computer", "time 1000", "otim 979", "d2d3"},
                                            {"black", "go"}})},
      {"Black from the start", join({GAME_SETUP, {"computer", "time 1000", "otim 1000", "e2e4"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    send_all({"new"});
    sync();
    const size_t flow_at = log_size("flow.1");
    const size_t out_at = log_size("stdout.1");
    send_all(c.lines);
    std::vector<std::string> seen;
    const std::string move = read_until({"move ", "Illegal move"}, 20000, &seen);
    ASSERT_TRUE(starts_with(move, "move ")) << "[" << move << "]";
    bool thought = false;
    for (const std::string& s : seen) thought = thought || is_thinking_line(s);
    EXPECT_TRUE(thought) << "no thinking line before " << move;
    sync();
    const std::string flow = log_from("flow.1", flow_at);

    // The move's time starts at "time": its allotment line is stamped just
    // after the start is taken.
    int64_t start = -1;
    for (const stamped_line& l : stamped_lines(log_from("stdout.1", out_at)))
      if (starts_with(l.text, "Liczba sekund na kolejny ruch: ")) start = l.ms;
    ASSERT_GE(start, 0) << "no allotment line in stdout.1";
    // The ends of the iterations (depth, ms since the start), and of the search.
    std::vector<std::pair<int, int64_t>> ends;
    int64_t search_end = -1;
    for (const stamped_line& l : stamped_lines(flow.substr(flow.rfind("Marker_")))) {
      int depth = 0;
      if (std::sscanf(l.text.c_str(), " zapisano PV %d", &depth) == 1 ||
          std::sscanf(l.text.c_str(), " brak PV z biezacej iteracji %d", &depth) == 1)
        ends.push_back({depth, stamp_gap(start, l.ms)});
      if (l.text == "       zakonczony thinking") search_end = stamp_gap(start, l.ms);
    }
    ASSERT_GE(ends.size(), 2u) << flow;
    EXPECT_EQ(ends[0].first, 1) << flow;
    EXPECT_EQ(ends[1].first, 4) << flow;
    EXPECT_NE(flow.find("zapisano PV", flow.rfind("Marker_")), std::string::npos) << flow;
    ASSERT_GE(search_end, 0) << flow;
    for (size_t i = 0; i + 1 < ends.size(); ++i) {
      if (ends[i].first < 5) continue;
      EXPECT_LE(ends[i].second, NEXT_ITERATION_BY_MS)
          << "depth " << ends[i + 1].first << " began " << ends[i].second << " ms after \"time\"\n"
          << flow;
    }
    EXPECT_LE(search_end, std::max(HARD_STOP_BY_MS, ends.front().second) + STOP_MARGIN_MS)
        << "the first iteration ended after " << ends.front().second << " ms\n"
        << flow;
    send_all({"force"});
    sync();
  }
}

// Pondering is decided on the engine's own clock: above a minute it ponders
// after its move, as White (after "white", "go") and as Black.
TEST_F(XboardLog, PonderingFollowsTheEngineSide) {
  // 61 s on the clock: just over the minute.
  const std::vector<std::string> setup = {"new", "random", "level 0 5 0", "post", "hard"};
  const struct {
    const char* name;
    std::vector<std::string> lines;
  } cases[] = {
      {"White", join({setup, {"computer", "black", "time 6100", "otim 6100", "white", "go"}})},
      {"Black", join({setup, {"computer", "time 6100", "otim 6100", "e2e4"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t out_at = log_size("stdout.1");
    send_all(c.lines);
    std::vector<std::string> seen;
    ASSERT_TRUE(starts_with(read_until({"move ", "Illegal move"}, 20000, &seen), "move "));
    sync();
    EXPECT_NE(log_from("stdout.1", out_at).find("pondering starts ("), std::string::npos);
    send_all({"force"});
    sync();
  }
}

// A hopeless position on the engine's own move: it resigns, as White after
// xboard's "black ... white, go" and as Black after "white" and the
// opponent's move.
TEST_F(XboardLog, ResignFollowsTheEngineSide) {
  const struct {
    const char* name;
    std::vector<std::string> lines;
  } cases[] = {
      // White Kh1 Pa2 against Kf2 Rg8: mated next move.
      {"White",
       {"new", "level 0 5 0", "easy", "force", "edit", "#", "Kh1", "Pa2", "c", "Kf2", "Rg8", ".", "computer", "black",
        "time 30000", "otim 30000", "white", "go"}},
      // Black Kh8 Pa7 against Kf7 Rg1; after Rg2 Rh2 mates.
      {"Black",
       {"new", "level 0 5 0", "easy", "edit", "#", "Kf7", "Rg1", "c", "Kh8", "Pa7", ".", "white", "time 30000",
        "otim 30000", "g1g2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    send_all(c.lines);
    std::vector<std::string> seen;
    EXPECT_EQ(read_until({"move ", "resign", "Illegal move", "telluser"}, 20000, &seen), "resign");
    send_all({"force"});
    sync();
  }
}

// The front end ends the game while the engine thinks (the opponent
// resigned, or lost on time) and at once starts the next: no move of the
// old game may follow. Each case 20 times, after the first to the fifth
// thinking line; the clock gives a think of about 10 s, so the stop lands in
// it however slow the machine.
TEST_F(XboardLog, GameEndDuringTheThinkSendsNoMove) {
  const std::vector<std::string> long_think_as_white = {"computer",   "black", "time 30000",
                                                        "otim 30000", "white", "go"};
  const struct {
    const char* name;
    std::vector<std::string> stop;
  } cases[] = {
      {"result and force", {"result 1-0 {test}", "force"}},
      {"new", {"new"}},
      {"result", {"result 0-1 {test}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int runs = 0;
    for (int attempt = 0; runs < 20 && attempt < 40; ++attempt) {
      const size_t flow_at = log_size("flow.1");
      send_all(join({GAME_SETUP, long_think_as_white}));
      // A move already out came before the stop (a starved test, not the
      // engine): that run does not count.
      const int lines = 1 + attempt % 5;
      bool early = false;
      std::string line;
      for (int thinking = 0; thinking < lines && !early && read_line(engine, &line, 20000);) {
        thinking += is_thinking_line(line);
        early = starts_with(line, "move ");
      }
      send_all(c.stop);
      const std::vector<std::string> seen = sync();
      if (early) continue;
      ++runs;
      for (const std::string& s : seen) ASSERT_FALSE(starts_with(s, "move ")) << "run " << runs << ": " << s;
      // The stop ended the turn; the think did not run out by itself.
      const std::string flow = log_from("flow.1", flow_at);
      EXPECT_NE(flow.find("wyjscie do glownej petli"), std::string::npos) << "run " << runs;
      EXPECT_EQ(flow.find("zakonczony thinking"), std::string::npos) << "run " << runs;
    }
    EXPECT_EQ(runs, 20);
  }
}

// "remove" takes back the engine's last move and the user's, whether the
// engine waits, ponders or still thinks; the user's move is then legal again
// and answered.
TEST_F(XboardLog, RemoveTakesBackTwoPlies) {
  const struct {
    const char* name;
    std::vector<std::string> start;
    bool reply_first;  // the engine answers e2e4 before "remove"
  } cases[] = {
      {"waiting", {"new", "level 0 1 0", "easy", "time 1000", "otim 1000", "e2e4"}, true},
      {"pondering", {"new", "level 0 5 0", "hard", "time 6100", "otim 6100", "e2e4"}, true},
      {"thinking", {"new", "level 0 5 0", "easy", "post", "time 30000", "otim 30000", "e2e4"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    send_all(c.start);
    std::vector<std::string> seen;
    if (c.reply_first) {
      ASSERT_TRUE(starts_with(read_until({"move ", "Illegal move"}, 20000, &seen), "move "));
      sync();
    } else {
      // Its first thinking line: the think has begun.
      std::string line;
      while (read_line(engine, &line, 20000) && !is_thinking_line(line)) {
      }
    }
    send_all({"remove"});
    for (const std::string& s : sync()) EXPECT_FALSE(starts_with(s, "move ")) << s;
    send_all({"time 1000", "otim 1000", "e2e4"});
    seen.clear();
    EXPECT_TRUE(starts_with(read_until({"move ", "Illegal move"}, 20000, &seen), "move "));
    send_all({"force"});
    sync();
  }
  // In force mode too: after 1. e4 e5 2. Nf3 Black is to move again.
  EXPECT_EQ(run_session(engine, {{{"new", "force", "e2e4", "e7e5", "g1f3", "remove"}, {}},
                                 {{"e2e4"}, {"Illegal move:e2e4"}},
                                 {{"e7e5", "g1f3"}, {}}}),
            "");
}

// Waiting for the opponent with pondering allowed but no pondering (the
// clock at a minute or less) sleeps on the input instead of spinning.
TEST_F(XboardLog, WaitingDoesNotSpin) {
  send_all({"new", "level 0 1 0", "hard", "nopost", "time 1000", "otim 1000", "go"});
  std::vector<std::string> seen;
  ASSERT_TRUE(starts_with(read_until({"move ", "Illegal move"}, 20000, &seen), "move "));
  sync();
  const double cpu0 = cpu_seconds();
  ASSERT_GE(cpu0, 0);
  usleep(1500 * 1000);
  const double used = cpu_seconds() - cpu0;
  // A spinning wait takes all of a core, or most of it on a loaded machine.
  EXPECT_LT(used, 0.3) << "CPU seconds in 1.5 s of waiting";
  // And the wait still answers the move at once.
  send_all({"time 1000", "otim 1000", "e7e5"});
  seen.clear();
  EXPECT_TRUE(starts_with(read_until({"move ", "Illegal move"}, 20000, &seen), "move "));
}

}  // namespace
