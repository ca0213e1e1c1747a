// Sessions in the line orders and timings of a real xboard 4.9.1 debug log
// (tests/data/xboard-logs): how it starts a game as White or Black, from
// the start or from an opening line in force mode, how it ends a game while
// the engine thinks, and its take-back. One engine serves the whole suite,
// as one serves a whole match; every test begins with "new".
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/engine/protocol_harness.h"

namespace {

const std::string HINT_REPLY = "telluser I can't tell you!";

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
  // CPU seconds the engine has used (user and system).
  static double cpu_seconds() {
    const std::string stat = read_file("/proc/" + std::to_string(engine->pid) + "/stat");
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos) return -1;
    // After the name: state, then fields 4..; utime and stime are 14 and 15.
    unsigned long utime = 0, stime = 0;
    const char* p = stat.c_str() + paren + 2;
    for (int field = 3; field < 14 && *p; ++p)
      if (*p == ' ') ++field;
    if (std::sscanf(p, "%lu %lu", &utime, &stime) != 2) return -1;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
  }

  static engine_proc* engine;
  static std::string dir;
  static bool started;
};

engine_proc* XboardLog::engine = nullptr;
std::string XboardLog::dir;
bool XboardLog::started = false;

// The engine's clock is read from "time" whichever side "white", "black"
// and "go" then give it: its first move comes after a finished iteration and
// well inside the 10 s clock, never after a few ms with nothing searched.
TEST_F(XboardLog, FirstMoveIsSearchedAndKeepsToTheClock) {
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
    send_all(c.lines);
    std::vector<std::string> seen;
    const std::string move = read_until({"move ", "Illegal move"}, 20000, &seen);
    ASSERT_TRUE(starts_with(move, "move ")) << "[" << move << "]";
    bool thought = false;
    for (const std::string& s : seen) thought = thought || is_thinking_line(s);
    EXPECT_TRUE(thought) << "no thinking line before " << move;
    const std::string flow = log_from("flow.1", flow_at);
    const size_t marker = flow.rfind("Marker_");
    ASSERT_NE(marker, std::string::npos);
    EXPECT_NE(flow.find("zapisano PV", marker), std::string::npos) << flow.substr(marker);
    // The engine's own account of the time from "time" to its move. It means
    // to spend a thirtieth of the clock (0.33 s) and stops at 95% of that,
    // but reads its clock only every 1000 quiescence nodes: a sanitizer build
    // on a loaded machine stopped a few hundredths late. What the clock asks
    // is a move well inside it: within a tenth, the size of its reserve.
    const size_t used_at = flow.rfind(" Czas szukania: ");
    ASSERT_NE(used_at, std::string::npos);
    EXPECT_LT(std::atof(flow.c_str() + used_at + 16), 1.0) << flow.substr(used_at, 50);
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
