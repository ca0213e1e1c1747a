// Input polling and command parsing: standard input is polled, never waited
// for; a received line becomes the one pending command, which the command
// interpreter carries out at once or keeps for the engine's turn.
#pragma once

#include <cstdint>

// Buffer sizes of the received line. A line (without its newline) longer
// than INPUT_LINE_MAX is dropped whole with one error reply; a "result"
// line is cut to its first INPUT_LINE_MAX characters instead, silently, and
// a "setboard" line is taken without its FEN, so the set-up is refused.
constexpr int INPUT_BUFFER_SIZE = 100;
constexpr int INPUT_LINE_MAX = 96;

extern char input_line[INPUT_BUFFER_SIZE];    // the raw line read
extern char command_line[INPUT_BUFFER_SIZE];  // the line as parsed; a newline is appended before execution

struct pending_command {
  int32_t pending;
  int32_t index;
  int32_t args[4];
  uint32_t move;
};
extern pending_command pending_cmd;

// Command indexes: positions in command_words; bare moves are CMD_MOVE too.
enum : int32_t {
  CMD_XBOARD = 0, CMD_NEW, CMD_VARIANT, CMD_QUIT, CMD_RANDOM, CMD_FORCE, CMD_WHITE, CMD_BLACK, CMD_LEVEL, CMD_ST,
  CMD_SD, CMD_TIME, CMD_OTIM, CMD_GO, CMD_MOVE, CMD_DRAWCLAIM, CMD_DRAW, CMD_RESULT, CMD_EDIT, CMD_HINT, CMD_BK,
  CMD_UNDO, CMD_REMOVE, CMD_HARD, CMD_EASY, CMD_POST, CMD_NOPOST, CMD_ANALYZE, CMD_LOAD, CMD_NAME, CMD_RATING,
  CMD_COMPUTER, CMD_PROTOVER, CMD_ICS, CMD_ACCEPTED, CMD_REJECTED, CMD_AUTOTUNE, CMD_LAPUCE2, CMD_ALIVE,
  CMD_QUESTION, CMD_SETBOARD,
  CMD_WORDS = 41,
  CMD_EDIT_END = 50,
};
extern const char* const command_words[CMD_WORDS];

// A built-in command script: steps ended by one whose delay is 0.
struct script_step {
  int64_t delay_ms;
  int32_t index;
  int32_t args[4];
};
extern const script_step autotune_script[];
extern const script_step* const lapuce2_script;  // 73 steps and the terminator
extern const script_step* script_cursor;  // next step of the running script, or null
extern int64_t last_input_ms;              // when the last line was read or step fed

// Game-control setting that several commands and the turn share.
extern int book_enabled;

// Standard input is read only once the program plays (set at start-up): a
// search run by a test program must not take the test's input, nor quit at
// its end.
extern int input_polling_enabled;

// Polls, parses and executes the commands waiting, up to one that stays
// pending.
void handle_input();
// The idle loops' pause between polls: up to ms, but over as soon as a line
// is waiting. A front end sends its lines in bursts ("time", "otim", the
// move); one line per pause spent the clock before the turn even began.
void wait_for_input(int ms);
// 1 when a command became pending.
int poll_input();
// 1 when command_line yields a command to execute.
int parse_command();
// 1 when it made a script step pending.
int feed_script_command();
// strtok: delimiters as a set, the position kept between calls.
char* next_token(char* text, const char* delims);
// strsep: cuts at the first delimiter and advances *text.
char* split_at_delims(char** text, const char* delims);

void on_sigint(int);

// Forgets whatever was read and not yet taken as a line (tests).
void reset_input_state();
