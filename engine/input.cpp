#include "engine/input.h"

#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/commands.h"
#include "engine/control.h"
#include "engine/edit_board.h"
#include "engine/idle_population.h"
#include "engine/logs.h"
#include "engine/setup.h"
#include "engine/startup.h"

char input_line[INPUT_BUFFER_SIZE];
char command_line[INPUT_BUFFER_SIZE];
pending_command pending_cmd;
const script_step* script_cursor = nullptr;
int64_t last_input_ms = 0;
int book_enabled = 1;
int input_polling_enabled = 0;

const char* const command_words[CMD_WORDS] = {
    "xboard", "new",    "variant",  "quit",     "random",   "force",    "white",    "black",   "level", "st",
    "sd",     "time",   "otim",     "go",       "move",     "drawclaim", "draw",    "result",  "edit",  "hint",
    "bk",     "undo",   "remove",   "hard",     "easy",     "post",     "nopost",   "analyze", "load",  "name",
    "rating", "computer", "protover", "ics",    "accepted", "rejected", "autotune", "lapuce2", "alive", "?",
    "setboard",
};

const script_step autotune_script[] = {
    {8000, CMD_FORCE, {0, 0, 0, 0}},   {8000, CMD_LOAD, {13, 0, 0, 0}}, {600000, CMD_FORCE, {0, 0, 0, 0}},
    {8000, CMD_LOAD, {31, 0, 0, 0}},   {600000, CMD_FORCE, {0, 0, 0, 0}}, {8000, CMD_LOAD, {42, 0, 0, 0}},
    {600000, CMD_FORCE, {0, 0, 0, 0}}, {8000, CMD_LOAD, {50, 0, 0, 0}}, {600000, CMD_FORCE, {0, 0, 0, 0}},
    {8000, CMD_LOAD, {62, 0, 0, 0}},   {600000, CMD_FORCE, {0, 0, 0, 0}}, {8000, CMD_LOAD, {2, 0, 0, 0}},
    {600000, CMD_FORCE, {62, 0, 0, 0}}, {8000, CMD_LOAD, {2, 0, 0, 0}}, {600000, CMD_FORCE, {0, 0, 0, 0}},
    {8000, CMD_NEW, {0, 0, 0, 0}},     {8000, CMD_GO, {0, 0, 0, 0}},    {600000, CMD_FORCE, {0, 0, 0, 0}},
    {8000, CMD_QUIT, {0, 0, 0, 0}},    {0, 0, {0, 0, 0, 0}},
};

namespace {

// Thinking time in ms of each slot of the lapuce2 run.
constexpr int64_t lapuce2_time(int slot) {
  switch (slot) {
    case 35: case 37: case 38: case 40: case 43: case 44: case 53: case 55: case 56: case 64: case 65:
      return 1500000;
    case 45: case 58: return 300000;
    case 46: case 47: return 150000;
    case 59: return 600000;
    default: return 900000;
  }
}

struct lapuce2_table {
  script_step steps[74];
};

constexpr lapuce2_table make_lapuce2() {
  lapuce2_table t{};
  int n = 0;
  t.steps[n++] = {5000, CMD_FORCE, {0, 0, 0, 0}};
  t.steps[n++] = {2500, CMD_ST, {1000000, 0, 0, 0}};
  t.steps[n++] = {2500, CMD_LOAD, {31, 0, 0, 0}};
  for (int s = 31; s <= 65; ++s) {
    t.steps[n++] = {lapuce2_time(s), CMD_FORCE, {0, 0, 0, 0}};
    if (s < 65) t.steps[n++] = {5000, CMD_LOAD, {s + 1, 0, 0, 0}};
  }
  t.steps[n++] = {5000, CMD_QUIT, {0, 0, 0, 0}};
  t.steps[n++] = {0, 0, {0, 0, 0, 0}};
  return t;
}
constexpr lapuce2_table lapuce2_steps = make_lapuce2();
static_assert(lapuce2_steps.steps[72].index == CMD_QUIT && lapuce2_steps.steps[73].delay_ms == 0);

// Bytes read from standard input and not yet taken as lines.
constexpr int STAGE_SIZE = 4096;
char stage[STAGE_SIZE];
int stage_len = 0;
int discarding = 0;  // inside an overlong line: drop up to its newline
int input_ended = 0;

// Reports an overlong line once, quoting its start.
void refuse_long_line(const char* start, int len) {
  char quoted[INPUT_LINE_MAX + 4];
  // The quote ends at a NUL byte as any text does, keeping its "...".
  const int n = int(strnlen(start, size_t(len < INPUT_LINE_MAX ? len : INPUT_LINE_MAX)));
  std::memcpy(quoted, start, size_t(n));
  std::memcpy(quoted + n, "...", 4);
  send_telluser_error("line too long", quoted);
  log_stdout("line too long, dropped\n", 1);
}

// A "result" line names the result in its first words; the rest is the
// front end's comment, which may run long. Cut to the line's length it is
// still carried out, so the game reaches the book.
int is_result_line(const char* start) { return !ctl_edit && std::strncmp(start, "result", 6) == 0; }

// A set-up cut short could read as another position: one that does not
// fit is refused as a whole, but it still ends the game it replaces.
int is_setup_line(const char* start) { return !ctl_edit && std::strncmp(start, "setboard", 8) == 0; }

// An overlong line: a result is cut and taken (1), a set-up taken without
// its FEN (1), any other refused (0).
int take_long_line(const char* start, int len) {
  if (is_setup_line(start)) {
    std::memset(input_line, 0, sizeof input_line);
    std::memcpy(input_line, "setboard", 8);
    log_stdout("line too long, set-up refused\n", 1);
    return 1;
  }
  if (!is_result_line(start)) {
    refuse_long_line(start, len);
    return 0;
  }
  std::memset(input_line, 0, sizeof input_line);
  std::memcpy(input_line, start, size_t(INPUT_LINE_MAX));
  log_stdout("line too long, cut to its start\n", 1);
  return 1;
}

// Takes the first complete line out of the stage into input_line: 1, or 0
// when none is there. Overlong lines are dropped here, but for a result.
int take_staged_line() {
  for (;;) {
    char* nl = static_cast<char*>(std::memchr(stage, '\n', size_t(stage_len)));
    if (!nl) {
      if (!discarding && stage_len > INPUT_LINE_MAX + 1) {
        // Its end is dropped when it comes, also after a cut result.
        discarding = 1;
        if (take_long_line(stage, stage_len)) {
          stage_len = 0;
          return 1;
        }
      }
      if (discarding) stage_len = 0;
      return 0;
    }
    int len = int(nl - stage);
    const int consumed = len + 1;
    if (len > 0 && stage[len - 1] == '\r') --len;
    int take = 0;
    if (discarding) {
      discarding = 0;
    } else if (len > INPUT_LINE_MAX) {
      take = take_long_line(stage, len);
    } else {
      std::memset(input_line, 0, sizeof input_line);
      std::memcpy(input_line, stage, size_t(len));
      take = 1;
    }
    std::memmove(stage, stage + consumed, size_t(stage_len - consumed));
    stage_len -= consumed;
    if (take) return 1;
  }
}

// The last line of an input that ends without a newline.
int take_final_fragment() {
  if (discarding || stage_len == 0) {
    stage_len = 0;
    return 0;
  }
  int len = stage_len;
  if (len > 0 && stage[len - 1] == '\r') --len;
  stage_len = 0;
  if (len > INPUT_LINE_MAX) return take_long_line(stage, len);
  std::memset(input_line, 0, sizeof input_line);
  std::memcpy(input_line, stage, size_t(len));
  return 1;
}

// Reads what standard input holds: 1 when bytes arrived, 0 when nothing
// (interrupted), -1 at its end or on a read error.
int read_stdin() {
  if (stage_len >= STAGE_SIZE) return 1;
  ssize_t r = read(0, stage + stage_len, size_t(STAGE_SIZE - stage_len));
  if (r > 0) {
    stage_len += int(r);
    return 1;
  }
  if (r < 0 && (errno == EINTR || errno == EAGAIN)) {
    errno = 0;
    return 0;
  }
  return -1;
}

int take_line_and_parse() {
  log_stdin(input_line, 1);
  log_stdin("\n", 0);
  std::memset(command_line, 0, sizeof command_line);
  std::memcpy(command_line, input_line, sizeof input_line - 1);
  std::memset(input_line, 0, sizeof input_line);
  pending_cmd.pending = parse_command();
  return pending_cmd.pending;
}

// A number from outside, range-checked before it is narrowed; text that is
// no number gives 0.
int32_t to_int32(const char* s) {
  errno = 0;
  long v = std::strtol(s, nullptr, 10);
  if (errno == ERANGE || v > INT32_MAX) v = v < 0 ? INT32_MIN : INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  errno = 0;
  return int32_t(v);
}

// Splits the argument text at " " and ":"; converts at most four numbers
// and returns how many pieces there were (counting stops at 5).
int parse_numbers(const char* text, int32_t* nums) {
  char buf[INPUT_BUFFER_SIZE];
  std::snprintf(buf, sizeof buf, "%s", text);
  char* rest = buf;
  int count = 0;
  while (rest && count < 5) {
    char* piece = split_at_delims(&rest, " :");
    if (!piece || !*piece) continue;
    if (count < 4) nums[count] = to_int32(piece);
    ++count;
  }
  return count;
}

int32_t clamp_nonnegative(int64_t v) {
  if (v < 0) return 0;
  return v > INT32_MAX ? INT32_MAX : int32_t(v);
}

}  // namespace

const script_step* const lapuce2_script = lapuce2_steps.steps;

char* next_token(char* text, const char* delims) { return std::strtok(text, delims); }

char* split_at_delims(char** text, const char* delims) {
  char* start = *text;
  if (!start) return nullptr;
  char* cut = std::strpbrk(start, delims);
  if (cut) {
    *cut = '\0';
    *text = cut + 1;
  } else {
    *text = nullptr;
  }
  return start;
}

void reset_input_state() {
  stage_len = 0;
  discarding = 0;
  input_ended = 0;
}

int feed_script_command() {
  if (!script_cursor) return 0;
  const int64_t now = clock_ms();
  if (now < last_input_ms + script_cursor->delay_ms) return 0;
  pending_cmd.index = script_cursor->index;
  std::memcpy(pending_cmd.args, script_cursor->args, sizeof pending_cmd.args);
  last_input_ms = now;
  ++script_cursor;
  if (script_cursor->delay_ms == 0) script_cursor = nullptr;
  pending_cmd.pending = 1;
  return 1;
}

namespace {
// Whether a line has begun to come within ms (0: now); a signal counts as
// none, any other failed look as input, which the reader then sorts out.
bool input_readable(int ms) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(0, &readable);
  timeval limit = {ms / 1000, (ms % 1000) * 1000};
  const int r = select(1, &readable, nullptr, nullptr, &limit);
  const bool interrupted = r < 0 && errno == EINTR;
  errno = 0;
  return r != 0 && !interrupted;
}

// A whole line read and not yet taken: the next poll takes it at once.
bool line_staged() { return std::memchr(stage, '\n', size_t(stage_len)) != nullptr; }

// One step of population inside a ponder search, when one is due and the
// input holds nothing to take: 1 when it was made.
int populate_while_pondering() {
  if (!input_polling_enabled || !ctl_pondering || ctl_thinking || ctl_waiting || ctl_stopnow) return 0;
  if (pending_cmd.pending || input_ended || line_staged() || !ponder_step_due()) return 0;
  return input_readable(0) ? 0 : populate_ponder_step();
}
}  // namespace

int poll_input() {
  if (pending_cmd.pending) return 0;
  if (!input_polling_enabled) return feed_script_command();
  if (take_staged_line()) {
    last_input_ms = clock_ms();
    return take_line_and_parse();
  }
  if (input_ended) quit_program(0);
  if (!input_readable(0)) return feed_script_command();
  const int got = read_stdin();
  if (got == 0) return feed_script_command();
  if (got < 0) {
    // The front end has gone: finish a last unterminated line, then quit.
    input_ended = 1;
    if (!take_final_fragment()) quit_program(0);
    last_input_ms = clock_ms();
    return take_line_and_parse();
  }
  if (!take_staged_line()) return 0;
  last_input_ms = clock_ms();
  return take_line_and_parse();
}

void wait_for_input(int ms) {
  // A test program's input is not ours.
  if (!input_polling_enabled) {
    sleep_ms(ms);
    return;
  }
  // A kept command blocks reading. Once the turn that kept it is over the
  // main loop carries it out next, without a pause: the next game's "new"
  // and set-up follow a game's end at once.
  if (pending_cmd.pending) {
    if (ctl_thinking || ctl_pondering || ctl_waiting) sleep_ms(ms);
    return;
  }
  if (input_ended || line_staged()) return;
  // Time with nothing to do brings the tables into memory, a step at a
  // time: a line that comes during a step waits for that step alone. A
  // ponder search that has ended leaves the core as idle as any wait.
  const bool searching = (ctl_thinking || ctl_pondering) && !ctl_waiting;
  const int64_t until = clock_ms() + ms;
  int64_t left = ms;
  while (!searching && left > 0 && !input_readable(0) && populate_idle_step()) left = until - clock_ms();
  if (left > 0) input_readable(int(left));
}

int parse_command() {
  if (ctl_edit) return parse_edit_line(command_line);

  const size_t line_len = std::strlen(command_line);
  int index = -1;
  size_t word_len = 0;
  for (int i = 0; i < CMD_WORDS; ++i) {
    const size_t n = std::strlen(command_words[i]);
    if (std::strncmp(command_line, command_words[i], n) == 0) {
      index = i;
      word_len = n;
      break;
    }
  }
  if (index < 0) {
    if (ctl_bare_moves && line_len <= 5) {
      index = CMD_MOVE;
    } else {
      send_telluser_error("unknown command", command_line);
      return 0;
    }
  }
  pending_cmd.index = index;
  const char* arg_text = line_len > word_len ? command_line + word_len + 1 : "";

  int32_t nums[4] = {0, 0, 0, 0};
  switch (index) {
    case CMD_LEVEL: {
      const int count = parse_numbers(arg_text, nums);
      int64_t moves = nums[0], minutes = nums[1], increment, seconds;
      if (count == 3) {
        increment = nums[2];
        seconds = 0;
      } else if (count == 4) {
        increment = nums[3];
        seconds = nums[2];
      } else {
        return 0;
      }
      // Negative numbers make no time control; they count as 0.
      pending_cmd.args[0] = clamp_nonnegative(moves);
      pending_cmd.args[1] = clamp_nonnegative(minutes);
      pending_cmd.args[2] = clamp_nonnegative(increment);
      pending_cmd.args[3] = clamp_nonnegative(seconds);
      break;
    }
    case CMD_ST:
    case CMD_SD: {
      if (parse_numbers(arg_text, nums) < 1 || nums[0] <= 0) return 0;
      pending_cmd.args[0] = nums[0];
      break;
    }
    case CMD_TIME:
    case CMD_OTIM: {
      // A clock at or below zero means "move at once", never a wrapped clock.
      if (parse_numbers(arg_text, nums) < 1) return 0;
      pending_cmd.args[0] = nums[0] < 0 ? 0 : nums[0];
      break;
    }
    case CMD_MOVE: {
      const move_word m = ctl_setup_refused ? 0 : str2move(command_line);
      if (!m) {
        char reply[INPUT_BUFFER_SIZE + 16];
        std::snprintf(reply, sizeof reply, "Illegal move:%s\n", command_line);
        send_to_xboard(reply);
        log_stdout(reply, 1);
        return 0;
      }
      pending_cmd.move = m;
      break;
    }
    case CMD_RESULT: {
      if (std::strchr(arg_text, '*')) return 0;
      const char* dash = std::strchr(arg_text, '-');
      if (!dash) {
        send_telluser_error("bad parameters in command", command_line);
        return 0;
      }
      const char before = dash > arg_text ? dash[-1] : '\0';
      pending_cmd.args[0] = before == '2' ? 0 : before == '1' ? 1 : -1;
      break;
    }
    case CMD_EDIT:
      ctl_edit = 1;
      edit_board.colour = WHT;
      break;
    case CMD_LOAD: {
      if (ctl_xboard) return 0;
      char buf[INPUT_BUFFER_SIZE];
      std::snprintf(buf, sizeof buf, "%s", arg_text);
      char* token = next_token(buf, "\"");
      if (token && std::strlen(token) > 3 && std::strncmp(token, "FEN:", 4) == 0) {
        const char* why = nullptr;
        if (parse_fen(token + 4, FEN_SLOT, &why) < 0) {
          char text[160];
          std::snprintf(text, sizeof text, "parse_command() 01 - FEN refused: %s\n", why ? why : "bad text");
          log_error(text, 1);
          send_telluser_error("bad parameters in command", command_line);
          return 0;
        }
        pending_cmd.args[0] = FEN_SLOT;
        break;
      }
      const int32_t n = token && *token ? to_int32(token) : 0;
      if (n < 1 || n > 65) {
        send_telluser_error("bad parameters in command", command_line);
        return 0;
      }
      pending_cmd.args[0] = n;
      break;
    }
    case CMD_SETBOARD: {
      // Read now, carried out in turn: a refused FEN replaces the game too.
      const char* why = nullptr;
      pending_cmd.args[0] = parse_fen(arg_text, FEN_SLOT, &why) == 0 ? 1 : 0;
      if (!pending_cmd.args[0]) {
        char text[160];
        std::snprintf(text, sizeof text, "parse_command() 02 - FEN refused: %s\n", why ? why : "bad text");
        log_error(text, 1);
      }
      break;
    }
    case CMD_PROTOVER:
      // setboard=1: a set-up comes with its castling rights, en-passant
      // square and halfmove clock, which edit mode cannot carry.
      // analyze=0 and sigint=0: no front end may send either; done=1: the
      // front end need not wait for more features.
      send_to_xboard("feature myname=\"Tarvish ver 2.14k3\" ics=1 setboard=1 analyze=0 sigint=0 done=1\n");
      return 0;
    case CMD_ICS:
    case CMD_REJECTED:
      return 0;
    case CMD_ACCEPTED: {
      char buf[INPUT_BUFFER_SIZE];
      std::snprintf(buf, sizeof buf, "%s", arg_text);
      char* rest = buf;
      const char* word = split_at_delims(&rest, " ");
      if (!word || !*word || std::strcmp(word, "ics") == 0) return 0;
      log_flow("ctl_ics=1\n", 1);
      ctl_ics = 1;
      return 0;
    }
    default:
      break;
  }
  return 1;
}

void handle_input() {
  // Every line that is waiting is carried out now, not one a call: the
  // search calls in every few ms, and a front end's burst (the moves of a
  // replayed game, take-backs, the next game's set-up) must not queue up
  // behind the think. A kept command ends the round: it blocks reading.
  // A ponder search's call may make one step of population once the input
  // is empty, and then looks again: a move that came during the step is
  // taken as soon as the step is over.
  for (int stepped = 0;; stepped = 1) {
    while (poll_input()) {
      log_stdout("Xboard : ", 1);
      const size_t n = strnlen(command_line, sizeof command_line);
      if (n + 1 < sizeof command_line) {
        command_line[n] = '\n';
        command_line[n + 1] = '\0';
      }
      log_stdout(command_line, 0);
      execute_command();
      if (pending_cmd.pending) return;
    }
    if (stepped || !populate_while_pondering()) return;
  }
}

void on_sigint(int) { std::signal(SIGINT, on_sigint); }
