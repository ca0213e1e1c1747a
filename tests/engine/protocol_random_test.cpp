// Seeded random protocol input: mutations of recorded sessions, binary
// bytes and over-long lines. In the test process they go to the command
// parser and, where no search would start, to the command interpreter; the
// line reader gets them through a pipe on standard input. Through the real
// program, mutated sessions must leave it answering and let it quit cleanly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "board/derive.h"
#include "engine/engine.h"
#include "movegen/move_lists.h"
#include "tests/engine/game_test_support.h"
#include "tests/engine/protocol_harness.h"
#include "tests/support/watchdog.h"

namespace {

// ---------------------------------------------------------------------------
// Recorded sessions and their mutations

const std::vector<std::string> FORCE_GAME = {"new",  "force", "e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6",
                                             "b5a4", "g8f6",  "e1g1", "f8e7", "undo", "remove", "e1g1", "d7d6",
                                             "c2c3", "e8g8",  "h2h3", "undo", "undo", "undo", "undo", "undo"};
const std::vector<std::string> CLOCK_LINES = {"level 40 5 0", "level 0 5 3", "level 0 2:30 5", "level 0 5:00 3",
                                              "time 30000",   "otim 29000",  "st 5",           "sd 2",
                                              "time 0",       "otim -1",     "level 1 2 3 4",  "time 99999999999"};
const std::vector<std::string> EDIT_SESSION = {"new", "force", "edit", "#",   "Ke1", "Pe2", "Qd1", "Rh1", "c",
                                               "Ke8", "Pe7",   "Nb8",  "xe2", "Pe3", "a2a3", "c",  "Bc8", "."};
const std::vector<std::string> MISC_LINES = {
    "xboard",         "protover 2",   "accepted ics",  "accepted myname", "rejected x", "result 1-0",
    "result 1/2-1/2", "result *",     "result foo",    "hint",            "?",          "alive",
    "post",           "nopost",       "hard",          "easy",            "name x",     "rating 1 2",
    "computer",       "random",       "white",         "black",           "draw",       "drawclaim",
    "bk",             "analyze",      "ics x",         "variant suicide", "load 27",    "load 13",
    "load 0",         "load 66",      "ping 1",        "usermove e2e4",   "move e2e4",  "e7e8q",
    "setboard rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
    "load FEN:rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "load FEN:r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
    "load FEN:8/8/8/8/8/8/8/Kk6 w - - 0 1",
    "load FEN:4k3/8/8/8/8/8/8/4R1K1 w - - 0 1",
};

const char* const EXTREME_NUMBERS[] = {"0", "-1", "2147483647", "2147483648", "-2147483649", "99999999999999999999",
                                       ":", "::::", "1:2:3:4:5", "-0", "+7", "0x10", "1e9", " "};

struct mutator {
  std::mt19937 rng;
  explicit mutator(uint32_t seed) : rng(seed) {}
  int below(int n) { return int(rng() % uint32_t(n)); }
  char byte() { return char(rng() & 0xff); }
  char byte_not_newline() {
    char c;
    do c = byte();
    while (c == '\n');
    return c;
  }
  std::string binary(int max_len) {
    std::string s(size_t(below(max_len + 1)), '\0');
    for (char& c : s) c = byte_not_newline();
    return s;
  }
  const std::string& pick(const std::vector<std::string>& v) { return v[size_t(below(int(v.size())))]; }

  // One mutation of a recorded line; lines never hold a newline. Small
  // ones only change, add or remove a byte or cut the line.
  std::string mutate(std::string s, bool small = false) {
    switch (small ? "01237"[below(5)] - '0' : below(12)) {
      case 0:
        if (!s.empty()) s[size_t(below(int(s.size())))] = byte_not_newline();
        break;
      case 1: s.insert(s.begin() + below(int(s.size()) + 1), byte_not_newline()); break;
      case 2:
        if (!s.empty()) s.erase(s.begin() + below(int(s.size())));
        break;
      case 3: s = s.substr(0, size_t(below(int(s.size()) + 1))); break;
      case 4: {
        // A number, or the text after the first space, becomes an extreme one.
        const size_t sp = s.find(' ');
        const std::string num = EXTREME_NUMBERS[below(int(std::size(EXTREME_NUMBERS)))];
        if (sp == std::string::npos)
          s += " " + num;
        else
          s = s.substr(0, sp + 1) + num + s.substr(std::min(s.size(), sp + 1 + size_t(below(4))));
        break;
      }
      case 5: s += " " + s; break;
      case 6: s += std::string(size_t(below(4) + 1), " \t\r"[below(3)]); break;
      case 7: s.insert(s.begin() + below(int(s.size()) + 1), '\0'); break;
      case 8:
        // Up to and past the longest line that is read whole.
        s.resize(size_t(90 + below(12)), s.empty() ? 'x' : s.back());
        break;
      case 9: s = binary(24); break;
      case 10:
        for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
        break;
      default: break;  // unchanged
    }
    return s;
  }
};

// ---------------------------------------------------------------------------
// In-process: the parser and the interpreter

// Standard output of the test process goes to a file while a session runs,
// so the engine's replies can be read line by line.
struct stdout_capture {
  int saved = -1, fd = -1;
  off_t read_at = 0;
  explicit stdout_capture(const std::string& path) {
    std::fflush(stdout);
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    saved = dup(1);
    dup2(fd, 1);
  }
  // What was written since the last call.
  std::string take() {
    std::fflush(stdout);
    std::string out;
    char buf[4096];
    for (;;) {
      const ssize_t r = pread(fd, buf, sizeof buf, read_at);
      if (r <= 0) break;
      out.append(buf, size_t(r));
      read_at += r;
    }
    return out;
  }
  ~stdout_capture() {
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(fd);
  }
};

std::string unknown_reply(const std::string& line) {
  return "telluser <<*>> Error (unknown command): " + line + " <<*>>\n";
}

// The first command word the line begins with, or -1.
int command_word_of(const std::string& line) {
  for (int i = 0; i < CMD_WORDS; ++i)
    if (line.compare(0, std::strlen(command_words[i]), command_words[i]) == 0) return i;
  return -1;
}

bool allowed_output_line(const std::string& l) {
  static const char* const prefixes[] = {
      "telluser ",
      "Illegal move:",
      "feature myname=\"Tarvish ver 2.14k3\" ics=1 setboard=1 analyze=0 sigint=0 done=1",
      "Current set - ",
      "New set - ",
      "alive ",
      "Auto Tune Mode Set",
      "Lapuce2 Test Mode Set",
      "tellusererror Illegal position"};
  for (const char* p : prefixes)
    if (l.rfind(p, 0) == 0) return true;
  return false;
}

std::vector<move_word> sorted_moves(const move_list_block& lb) {
  std::vector<move_word> v;
  for (int i = 0; i < lb.cntCP1; ++i) v.push_back(entry_move(lb.CP1[i]) & MOVE_IDENTITY_MASK);
  for (int i = 0; i < lb.cntCP2; ++i) v.push_back(entry_move(lb.CP2[i]) & MOVE_IDENTITY_MASK);
  for (int i = 0; i < lb.cntNCP; ++i) v.push_back(entry_move(lb.NCP[i]) & MOVE_IDENTITY_MASK);
  std::sort(v.begin(), v.end());
  return v;
}

int undo_records() {
  int n = 0;
  for (const undo_record* r = undo_list; r; r = r->next) ++n;
  return n;
}

// What is wrong with the game state after a command, or an empty text.
std::string game_state_problem() {
  if (const char* f = check_position_invariants(&the_position)) return std::string("position: ") + f;
  if (undo_records() != game_plies)
    return "game_plies " + std::to_string(game_plies) + " with " + std::to_string(undo_records()) + " undo records";
  // After a refused set-up there is no game position, and no move to play.
  if (ctl_setup_refused) {
    if (game_plies != 0 || !sorted_moves(root_lists).empty() || !sorted_moves(prev_root_lists).empty())
      return "moves to play after a refused set-up";
    return "";
  }
  if (!setup_position_legal()) return "the game position is not one a game can reach";
  // The kept root moves are the legal moves of the game position.
  const std::vector<move_word> kept = sorted_moves(root_lists);
  list_game_moves();
  if (sorted_moves(root_lists) != kept)
    return "root moves " + std::to_string(kept.size()) + " kept, " + std::to_string(sorted_moves(root_lists).size()) +
           " legal";
  return "";
}

struct game_keys {
  uint64_t hk1;
  uint32_t hk2, stm;
  bitboard brd;
  bool operator==(const game_keys&) const = default;
};
game_keys keys_now() { return {the_position.hk1, the_position.hk2, the_position.stm, the_position.brd}; }

// The logs of the in-process sessions: every log line is forced to disk, so
// they go to a memory file system when there is one.
struct fast_log_dir {
  std::string path, saved;
  fast_log_dir() {
    for (const char* base : {"/dev/shm", "/tmp"}) {
      std::string tmpl = std::string(base) + "/tarvish-proto-random-XXXXXX";
      if (mkdtemp(tmpl.data())) {
        path = tmpl;
        break;
      }
    }
    saved = get_log_dir();
    set_log_dir(path.c_str());
  }
  ~fast_log_dir() {
    set_log_dir(saved.c_str());
    remove_tree(path);
  }
};

class ProtocolRandom : public ::testing::Test {
 protected:
  void SetUp() override {
    ctl_xboard = ctl_edit = ctl_ics = ctl_force = ctl_thinking = ctl_pondering = ctl_waiting = 0;
    ctl_stopnow = ctl_return_to_main = 0;
    ctl_bare_moves = ctl_setup_refused = 0;
    input_polling_enabled = 0;
    script_cursor = nullptr;
    std::memset(&pending_cmd, 0, sizeof pending_cmd);
    new_game();
    setup_keys = keys_now();
  }
  void TearDown() override {
    ctl_xboard = ctl_edit = ctl_ics = ctl_force = 0;
    ctl_bare_moves = ctl_setup_refused = 0;
    script_cursor = nullptr;
    std::memset(&pending_cmd, 0, sizeof pending_cmd);
    free_undo_list();
  }

  // One received line as poll_input hands it on, then what the main loop
  // would do with it, short of starting a search or quitting. An empty
  // text, or what went wrong.
  std::string feed(const std::string& raw, stdout_capture* cap) {
    std::memset(command_line, 0, sizeof command_line);
    std::memcpy(command_line, raw.data(), std::min(raw.size(), size_t(INPUT_LINE_MAX)));
    const std::string line(command_line);  // what the parser sees
    const int was_edit = ctl_edit, bare = ctl_bare_moves;
    const int word = command_word_of(line);
    const int pending = parse_command();
    pending_cmd.pending = pending;
    if (pending && !(pending_cmd.index == CMD_QUIT && !was_edit)) {
      const size_t n = strnlen(command_line, sizeof command_line);
      if (n + 1 < sizeof command_line) command_line[n] = '\n', command_line[n + 1] = '\0';
      const int32_t index = pending_cmd.index;
      execute_command();
      script_cursor = nullptr;
      // The main loop would think now; here the command is only taken.
      if (pending_cmd.pending && pending_cmd.index == CMD_GO) pending_cmd.pending = 0;
      if (pending_cmd.pending) return "command " + std::to_string(index) + " still pending while idle";
      // With nothing to take back, this is where a full take-back must end.
      if (!undo_list && !ctl_edit) setup_keys = keys_now();
    }
    pending_cmd.pending = 0;
    const std::string out = cap->take();

    // Every reply is one of the engine's own lines.
    size_t at = 0;
    while (at < out.size()) {
      size_t nl = out.find('\n', at);
      if (nl == std::string::npos) return "unterminated output [" + out.substr(at) + "]";
      const std::string l = out.substr(at, nl - at);
      if (!allowed_output_line(l)) return "unexpected output [" + l + "]";
      at = nl + 1;
    }
    // Refused lines are named.
    if (was_edit) {
      if (line != "a2a3" && line.size() > 3 && line[0] != 'c' && line[0] != '#' && line[0] != '.' &&
          out != unknown_reply(line))
        return "edit line refused without its reply: " + out;
    } else if (word < 0) {
      if (bare && line.size() <= 5) {
        if (!pending && out != "Illegal move:" + line + "\n") return "move refused without its reply: " + out;
      } else if (out != unknown_reply(line)) {
        return "unknown line without its reply: " + out;
      }
    } else if (word == CMD_MOVE) {
      if (out != "Illegal move:" + line + "\n") return "move word without its reply: " + out;
    } else if (word == CMD_PROTOVER) {
      if (out != "feature myname=\"Tarvish ver 2.14k3\" ics=1 setboard=1 analyze=0 sigint=0 done=1\n")
        return "protover reply: " + out;
    } else if (word == CMD_RESULT) {
      const std::string arg = line.size() > 6 ? line.substr(7) : "";
      if (arg.find('*') == std::string::npos && arg.find('-') == std::string::npos &&
          out != "telluser <<*>> Error (bad parameters in command): " + line + " <<*>>\n")
        return "result refused without its reply: " + out;
    }
    if (ctl_edit) return "";
    return game_state_problem();
  }

  // Takes every game move back: each undo removes one, then none is left and
  // the position is the one the last set-up made.
  std::string undo_all(stdout_capture* cap) {
    ctl_edit = 0;
    ctl_force = 1;
    ctl_bare_moves = 1;
    const int plies = game_plies;
    for (int i = 0; i <= plies; ++i) {
      const std::string why = feed("undo", cap);
      if (!why.empty()) return "undo: " + why;
      const int want = std::max(plies - i - 1, 0);
      if (game_plies != want) return "after undo " + std::to_string(i + 1) + ": " + std::to_string(game_plies);
    }
    if (!(keys_now() == setup_keys)) return "undone game is not the set-up position";
    return "";
  }

  game_keys setup_keys{};
};

// The path counts of the repetition table: a full take-back gives back
// those of the set-up position.
std::vector<uint32_t> path_counts() {
  std::vector<uint32_t> v;
  for (const auto& bucket : the_position.rep3table)
    for (const rep3_entry& e : bucket) v.push_back((e.counts & REP3_PATH_MASK) ? e.key ^ (e.counts << 20) : 0);
  return v;
}

// A line with its unprintable bytes as hex escapes.
std::string printable(const std::string& line) {
  std::string shown;
  for (unsigned char c : line) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    shown += c >= 32 && c < 127 ? std::string(1, char(c)) : std::string(hex);
  }
  return shown;
}

// A line of the recorded sessions or a random one, mutated or not.
std::string random_line(mutator* m) {
  static const std::vector<const std::vector<std::string>*> corpora = {&FORCE_GAME, &CLOCK_LINES, &EDIT_SESSION,
                                                                       &MISC_LINES};
  std::string s = m->pick(*corpora[size_t(m->below(int(corpora.size())))]);
  const int r = m->below(10);
  if (r < 4) return s;
  if (r < 9) return m->mutate(s);
  return m->mutate(m->mutate(s));
}

TEST_F(ProtocolRandom, MutatedSessionsKeepTheGameConsistent) {
  watchdog dog(60, "protocol mutations");
  fast_log_dir logs;
  std::string why;
  {
    stdout_capture cap(logs.path + "/captured");
    for (uint32_t seed = 1; seed <= 200 && why.empty(); ++seed) {
      mutator m(0x51de0000u + seed);
      dog.set_task("protocol mutations, seed " + std::to_string(seed));
      SetUp();
      // Sessions replay a recorded one with mutations sprinkled in, or are
      // random lines throughout.
      const std::vector<std::string>& base = seed % 3 == 0 ? EDIT_SESSION : FORCE_GAME;
      std::vector<std::string> lines;
      for (const std::string& l : base) {
        lines.push_back(m.below(4) == 0 ? m.mutate(l) : l);
        if (m.below(3) == 0) lines.push_back(random_line(&m));
      }
      if (seed % 4 == 0)
        for (int i = 0; i < 40; ++i) lines.push_back(random_line(&m));
      for (size_t i = 0; i < lines.size() && why.empty(); ++i) {
        why = feed(lines[i], &cap);
        if (!why.empty())
          why = "seed " + std::to_string(seed) + " line " + std::to_string(i) + " [" + printable(lines[i]) + "]: " +
                why;
      }
      if (why.empty()) {
        why = undo_all(&cap);
        if (!why.empty()) why = "seed " + std::to_string(seed) + " at the end: " + why;
      }
    }
  }
  EXPECT_EQ(why, "");
}

// Long random legal games in force mode, entered as move lines, with
// take-backs and mutated lines among them, then taken back to the start.
TEST_F(ProtocolRandom, LongRandomGamesTakenBackToTheStart) {
  watchdog dog(60, "random games");
  fast_log_dir logs;
  std::string why;
  {
    stdout_capture cap(logs.path + "/captured");
    for (uint32_t seed = 1; seed <= 6 && why.empty(); ++seed) {
      dog.set_task("random games, seed " + std::to_string(seed));
      mutator m(0x6a3e0u + seed);
      SetUp();
      for (const char* l : {"new", "force"}) why += feed(l, &cap);
      const std::vector<uint32_t> start_counts = path_counts();
      for (int i = 0; i < 400 && why.empty(); ++i) {
        const std::vector<move_word> moves = sorted_moves(root_lists);
        std::string line;
        const int r = m.below(20);
        if (moves.empty() || r == 0) {
          line = m.below(2) ? "undo" : "remove";
        } else if (r == 1) {
          line = random_line(&m);
          // Lines that would end the game record are for the other tests.
          const int w = command_word_of(line);
          if (w == CMD_NEW || w == CMD_LOAD || w == CMD_EDIT || w == CMD_GO || w == CMD_WHITE ||
              w == CMD_BLACK || w == CMD_XBOARD || w == CMD_SETBOARD)
            line = "hint";
        } else {
          char text[MOVE_TEXT_MAX];
          line = move2coord(moves[size_t(m.below(int(moves.size())))], text);
        }
        why = feed(line, &cap);
        if (!why.empty())
          why = "seed " + std::to_string(seed) + " ply " + std::to_string(i) + " [" + printable(line) + "]: " + why;
        // Some random lines leave force mode; the game goes on in it.
        ctl_force = 1;
      }
      if (why.empty()) why = undo_all(&cap);
      if (why.empty() && path_counts() != start_counts) why = "repetition counts differ after the take-back";
      if (!why.empty() && why.rfind("seed", 0) != 0) why = "seed " + std::to_string(seed) + ": " + why;
    }
  }
  EXPECT_EQ(why, "");
}

// Lines that once left the game in a state the rest of the engine trusts
// not to happen; each row is a whole session.
TEST_F(ProtocolRandom, FoundSessions) {
  watchdog dog(60, "found protocol sessions");
  fast_log_dir logs;
  const std::vector<std::vector<std::string>> sessions = {
      // A loaded position starts a new game record: nothing to take back.
      {"new", "force", "e2e4", "e7e5", "load 27", "undo"},
      {"new", "force", "e2e4", "load FEN:r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "undo", "undo"},
      // A FEN the parser takes but no game reaches is not made the game.
      {"new", "force", "e2e4", "load FEN:8/8/8/8/8/8/8/Kk6 w - - 0 1", "e2e4"},
      {"new", "force", "load FEN:4k3/8/8/8/8/8/8/4R1K1 w - - 0 1", "e1e8", "undo"},
  };
  std::vector<std::string> failed;
  {
    stdout_capture cap(logs.path + "/captured");
    for (size_t s = 0; s < sessions.size(); ++s) {
      SetUp();
      std::string why;
      for (size_t i = 0; i < sessions[s].size() && why.empty(); ++i) {
        why = feed(sessions[s][i], &cap);
        if (!why.empty()) why = "[" + sessions[s][i] + "]: " + why;
      }
      if (why.empty()) why = undo_all(&cap);
      if (!why.empty()) failed.push_back("session " + std::to_string(s) + " " + why);
    }
  }
  EXPECT_EQ(failed, std::vector<std::string>());
}

// The reply the line reader and the parser give a line sent to the engine
// (without its newline): lines begin with 'Z', which no command does, so
// each line that reaches the parser is answered as unknown.
std::string reply_to_sent_line(std::string text) {
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.size() > size_t(INPUT_LINE_MAX)) {
    const std::string start = text.substr(0, size_t(INPUT_LINE_MAX));
    return "telluser <<*>> Error (line too long): " + std::string(start.c_str()) + "... <<*>>\n";
  }
  return unknown_reply(std::string(text.c_str()));
}

// Standard input of the test process is a pipe while a test feeds it.
struct stdin_pipe {
  int fds[2] = {-1, -1};
  int saved = -1;
  stdin_pipe() {
    if (pipe(fds) != 0) return;
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    saved = dup(0);
    dup2(fds[0], 0);
    reset_input_state();
    input_polling_enabled = 1;
  }
  ~stdin_pipe() {
    input_polling_enabled = 0;
    reset_input_state();
    if (saved >= 0) dup2(saved, 0), close(saved);
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  // Writes the stream in pieces of random sizes and has
  // poll_input take everything written before the next piece: each line is
  // answered, so a call with nothing in the pipe and no reply means no
  // complete line is left.
  std::string feed(const std::string& stream, mutator* m, stdout_capture* cap) {
    size_t at = 0;
    while (at < stream.size()) {
      const size_t piece = std::min(stream.size() - at, size_t(1 + m->below(300)));
      if (write(fds[1], stream.data() + at, piece) != ssize_t(piece)) return "pipe write failed";
      at += piece;
      for (;;) {
        int queued = 0;
        ioctl(fds[0], FIONREAD, &queued);
        const off_t before = lseek(1, 0, SEEK_END);
        poll_input();
        pending_cmd.pending = 0;
        std::fflush(stdout);
        if (queued == 0 && lseek(1, 0, SEEK_END) == before) break;
      }
    }
    return cap->take();
  }
};

std::string first_difference(const std::string& got, const std::string& expected) {
  if (got == expected) return "";
  size_t d = 0;
  while (d < got.size() && d < expected.size() && got[d] == expected[d]) ++d;
  d = d < 200 ? 0 : d - 200;
  return "replies differ after byte " + std::to_string(d) + ": got [" + got.substr(d, 400) + "] expected [" +
         expected.substr(d, 400) + "]";
}

// Every line of at most INPUT_LINE_MAX characters (after one CR before its
// newline) reaches the parser whole, cut at a NUL as any C text is; every
// longer line is dropped with exactly one reply quoting its start.
TEST_F(ProtocolRandom, LineReaderFramesStreams) {
  watchdog dog(60, "line reader");
  fast_log_dir logs;
  const std::string y96(size_t(INPUT_LINE_MAX - 1), 'y');
  const std::vector<std::string> fixed_lines = {
      "Z" + y96,                                   // the longest line read whole
      "Z" + y96 + "\r",                            // and with its CR
      "Z" + y96 + "y",                             // one more is too long
      "Z" + y96 + "\r\r",                          // a second CR is text
      "Zab" + std::string(1, '\0') + "cd" + y96,   // the quote of a long line ends at a NUL, keeping "..."
      "Z" + std::string(1, '\0') + "e2e4",         // the line ends at a NUL
      "Z" + std::string(20000, 'q'),               // many reads long
      "Z\r",
  };
  std::vector<std::string> failed;
  {
    stdout_capture cap(logs.path + "/captured");
    stdin_pipe in;
    mutator pieces(7);
    for (size_t i = 0; i < fixed_lines.size(); ++i) {
      const std::string why =
          first_difference(in.feed(fixed_lines[i] + "\n", &pieces, &cap), reply_to_sent_line(fixed_lines[i]));
      if (!why.empty()) failed.push_back("fixed line " + std::to_string(i) + ": " + why);
    }
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      dog.set_task("line reader, seed " + std::to_string(seed));
      mutator m(0x11e00000u + seed);
      std::string stream, expected;
      for (int i = 0; i < 60; ++i) {
        const int kind = m.below(10);
        std::string sent = "Z" + (kind < 6 ? m.binary(20) : kind < 8 ? m.binary(120) : m.binary(5000));
        if (kind == 9) sent = "Z" + std::string(size_t(INPUT_LINE_MAX - 1 + m.below(3)), 'y');
        if (m.below(4) == 0) sent += '\r';
        stream += sent + "\n";
        expected += reply_to_sent_line(sent);
      }
      const std::string why = first_difference(in.feed(stream, &m, &cap), expected);
      if (!why.empty()) failed.push_back("seed " + std::to_string(seed) + ": " + why);
    }
  }
  EXPECT_EQ(failed, std::vector<std::string>());
}

// ---------------------------------------------------------------------------
// Through the real program

struct program_session {
  std::string name;
  std::vector<std::string> lines;  // sent with their newlines
  // Sent last without a newline, then the input is closed; empty: "quit".
  std::string fragment;
  // Lines that must appear among the replies, in this order.
  std::vector<std::string> expected;
};

// A preamble that keeps every think short and the clock out of the
// verdicts: one second per move (console) or a one-second clock (xboard),
// and no pondering.
const std::vector<std::string> CONSOLE_PREAMBLE = {"easy", "st 1", "level 0 0:01 0", "time 10", "otim 10"};
const std::vector<std::string> XBOARD_PREAMBLE = {"xboard", "easy", "level 0 0:01 0", "time 100", "otim 100"};

std::vector<std::string> mutated_copy(const std::vector<std::string>& base, mutator* m, int one_in) {
  std::vector<std::string> out;
  for (const std::string& l : base) {
    if (m->below(one_in) == 0) {
      out.push_back(m->mutate(l));
      if (m->below(3) == 0) out.push_back(random_line(m));
    } else {
      out.push_back(l);
    }
  }
  return out;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<program_session>& program_sessions() {
  static const std::vector<program_session> all = [] {
    std::vector<program_session> v;
    const std::vector<std::string> undo_past_start = {"new",    "force",  "e2e4",   "undo", "undo", "remove",
                                                      "remove", "undo",   "e2e4",   "e7e5", "remove", "remove",
                                                      "remove", "d2d4",   "d7d5",   "undo"};
    const std::vector<std::string> fens = {
        "load FEN:rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
        "load FEN:r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "load FEN:8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "load FEN:7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",
    };
    // A start costs more than a second of measuring the machine, so each
    // program runs several of the recorded sessions one after the other.
    const std::vector<std::string> short_game(FORCE_GAME.begin(), FORCE_GAME.begin() + 16);
    {
      mutator m(0xf0001u);
      v.push_back({"force game", joined(CONSOLE_PREAMBLE, mutated_copy(short_game, &m, 3)), "", {}});
    }
    {
      mutator m(0xc10c0u);
      std::vector<std::string> lines = joined(XBOARD_PREAMBLE, mutated_copy(short_game, &m, 3));
      for (int i = 0; i < 8; ++i) lines.push_back(m.mutate(m.pick(CLOCK_LINES)));
      for (int i = 0; i < 4; ++i) lines.push_back("setboard " + m.mutate(m.pick(fens).substr(9), true));
      v.push_back({"force game, clock lines and setboard in xboard mode", lines, "", {}});
    }
    {
      mutator m(0xed170u);
      std::vector<std::string> lines = joined(CONSOLE_PREAMBLE, mutated_copy(EDIT_SESSION, &m, 2));
      lines.push_back(".");
      v.push_back({"edit", joined(lines, mutated_copy(EDIT_SESSION, &m, 2)), "", {}});
    }
    {
      mutator m(0xfe000u);
      std::vector<std::string> lines =
          joined(CONSOLE_PREAMBLE, {"force", "load FEN:8/8/8/8/8/8/8/Kk6 w - - 0 1", "force", "e2e4"});
      for (int i = 0; i < 8; ++i) {
        const std::string& fen = m.pick(fens);
        lines.push_back("force");
        // Every other one as recorded, so that some are played from.
        lines.push_back(i % 2 ? "load FEN:" + m.mutate(m.mutate(fen.substr(9), true), true) : fen);
      }
      lines.push_back("force");
      v.push_back({"load FEN",
                   lines,
                   "",
                   {"telluser <<*>> Error (Loaded position is incorrect. ): Using new game. <<*>>"}});
    }
    {
      // Exact first, then mutated.
      mutator m(0x0d0);
      v.push_back({"undo past the start",
                   joined(joined(CONSOLE_PREAMBLE, undo_past_start), mutated_copy(undo_past_start, &m, 3)), "", {}});
    }
    {
      mutator m(0x100c);
      std::string huge(100 * 1024, 'x');
      for (char& c : huge) c = m.byte_not_newline();
      huge[0] = 'Z';
      huge[1] = 'Z';
      v.push_back({"100 KB line",
                   {"xboard", huge, "protover 2"},
                   "",
                   {"telluser <<*>> Error (line too long): ZZ",
                    "feature myname=\"Tarvish ver 2.14k3\" ics=1 setboard=1 analyze=0 sigint=0 done=1"}});
    }
    {
      mutator m(0xb1000u);
      std::vector<std::string> lines = joined(CONSOLE_PREAMBLE, {"new", "force"});
      for (int i = 0; i < 12; ++i) lines.push_back(m.binary(m.below(4) == 0 ? 300 : 40));
      for (int i = 0; i < 16; ++i) lines.push_back(random_line(&m));
      v.push_back({"binary and random lines", lines, "", {}});
    }
    // Commands while the engine thinks on its move, and while it ponders
    // on the opponent's time after its reply.
    for (uint32_t seed = 1; seed <= 2; ++seed) {
      mutator m(0x7417c0u + seed);
      std::vector<std::string> lines =
          seed == 2 ? std::vector<std::string>{"xboard", "hard", "new", "level 0 1 0", "time 1000", "otim 1000", "e2e4"}
                    : std::vector<std::string>{"xboard", "easy", "new", "level 0 1 0", "time 1000", "otim 1000", "go"};
      for (int i = 0; i < 16; ++i) lines.push_back(random_line(&m));
      v.push_back({seed == 2 ? "while pondering" : "while thinking", lines, "", {}});
    }
    // The last line of an input that ends without a newline still counts.
    v.push_back({"fragment at the end", {"new", "force", "e2e4"}, "hint", {"telluser I can't tell you!"}});
    return v;
  }();
  return all;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool sanitizer_report(const std::string& err) {
  return err.find("AddressSanitizer") != std::string::npos || err.find("LeakSanitizer") != std::string::npos ||
         err.find("runtime error:") != std::string::npos;
}

std::string read_all(int fd, int timeout_ms) {
  std::string out;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (fd >= 0 && std::chrono::steady_clock::now() < end) {
    pollfd pf = {fd, POLLIN, 0};
    if (poll(&pf, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) break;
    out.append(buf, size_t(r));
  }
  return out;
}

// After the session: "ping N" must be answered (the engine has no ping, so
// its answer is the unknown-command reply naming the line, in edit mode
// too), then "." leaves a possible edit mode and "quit" or the end of input
// ends the program with status 0 and no sanitizer report.
std::string run_program_session(const program_session& s, int number) {
  const std::string dir = make_temp_dir();
  if (dir.empty()) return "no temporary folder";
  engine_proc e;
  std::string why;
  if (!start_engine(&e, dir)) {
    remove_tree(dir);
    return "cannot start " + tarvish_binary_path();
  }
  for (const std::string& l : s.lines) send_line(&e, l, 0);
  const std::string ping = "ping " + std::to_string(1000 + number);
  send_line(&e, ping, 0);
  std::vector<std::string> seen;
  std::string line;
  for (;;) {
    if (!read_line(&e, &line, 30000)) {
      why = "no answer to \"" + ping + "\" within 30 s";
      break;
    }
    // In console mode a reply may end a line that the search's list of
    // root moves began: input is read while it searches.
    if (ends_with(line, "telluser <<*>> Error (unknown command): " + ping + " <<*>>")) break;
    seen.push_back(line);
  }
  if (why.empty()) {
    send_line(&e, ".", 0);
    if (s.fragment.empty()) {
      send_line(&e, "quit", 0);
    } else {
      send_raw(&e, s.fragment);
    }
    if (!close_input_and_wait(&e, 20000)) why = "did not end within 20 s of its input's end";
    std::string rest = e.out_bytes + read_all(e.from_engine, 2000);
    for (size_t at = 0, nl; (nl = rest.find('\n', at)) != std::string::npos; at = nl + 1)
      seen.push_back(rest.substr(at, nl - at));
    if (why.empty() && e.status != 0) why = "exit status " + std::to_string(e.status);
  }
  const std::string err = read_all(e.err_from_engine, 2000);
  if (why.empty() && sanitizer_report(err)) why = "sanitizer report:\n" + err.substr(0, 4000);
  // Expected lines in order (as parts of lines, for the same reason).
  size_t at = 0;
  for (const std::string& x : s.expected) {
    while (at < seen.size() && seen[at].find(x) == std::string::npos) ++at;
    if (why.empty() && at == seen.size()) why = "missing reply [" + x + "]";
    if (at < seen.size()) ++at;
  }
  // Replies quote at most a bounded part of a line.
  for (const std::string& l : seen)
    if (why.empty() && l.rfind("telluser", 0) == 0 && l.size() > 200) why = "overlong reply: " + l.substr(0, 200);
  kill_engine(&e);
  remove_tree(dir);
  return why;
}

TEST(ProtocolRandomProgram, MutatedSessionsLeaveItAnsweringAndQuitClean) {
  const auto& sessions = program_sessions();
  std::vector<std::string> results(sessions.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < sessions.size(); ++i)
    threads.emplace_back([&, i] { results[i] = run_program_session(sessions[i], int(i)); });
  for (std::thread& t : threads) t.join();
  std::vector<std::string> failed;
  for (size_t i = 0; i < sessions.size(); ++i)
    if (!results[i].empty()) failed.push_back(sessions[i].name + ": " + results[i]);
  EXPECT_EQ(failed, std::vector<std::string>());
}

}  // namespace
