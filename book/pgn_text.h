// Splitting PGN text into games: the tag section, then the movetext with
// its comments, variations, glyphs and move numbers passed over, leaving the
// moves of the main line and the result. Every scan is bounded by the end
// of the text, whatever bytes it holds.
//
// A file is read as a stream through a window of fixed size, so that a
// collection of any size is read in the same memory: nothing of a game is
// kept but its tags' verdicts and, through a callback, its moves one by one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr int PGN_TOKEN_SIZE = 10;  // a move token is at most 9 characters
// Bytes of a file held at a time; tests make it small to cross its edges.
extern size_t pgn_window;
constexpr size_t PGN_FRAGMENT = 400;  // characters of a skipped game shown in the log

struct pgn_token {
  char text[PGN_TOKEN_SIZE];
};

struct pgn_game;
// Receives each main-line move in order; g->moves is its index.
using pgn_move_sink = void (*)(pgn_game* g, const pgn_token& move);

struct pgn_game {
  long long start;     // offset of the game's first character
  long long event;     // of its "[Event" tag, or start when it has none
  int result;          // 1 "1-0", -1 "0-1", 0 any other
  bool unfinished;     // result "*"
  bool setup;          // starts from a set-up position (FEN / SetUp tags)
  bool other_variant;  // a Variant tag names a game other than standard chess
  char variant[33];    // that tag's value (cut at 32 characters)
  const char* fault;   // why the game cannot be read, or nullptr
  size_t moves;        // main-line moves read
  pgn_move_sink on_move = nullptr;
  void* sink = nullptr;  // the callback's own state
};

// The text being read: all of it in memory, or a window onto a file.
struct pgn_source {
  int fd = -1;                // -1: the whole text is in buf
  const char* buf = nullptr;  // the window
  size_t len = 0;             // bytes in the window
  size_t pos = 0;             // where the scan stands in it
  long long base = 0;         // offset of buf[0] in the text
  long long text_start = 0;   // 3 behind a byte-order mark
  bool failed = false;        // a read failed: the rest of the text is unknown
  // What the scan needs of the text before the window: whether buf[0]
  // starts a line, and the first character (other than blank and tab) of
  // the line running into buf[0] and of the last line with any non-space
  // character that ended before it.
  bool bol = true;
  char open_first = 0;
  bool open_nonblank = false;
  char last_first = 0;
  // The first PGN_FRAGMENT characters from the start of the current game
  // and from its "[Event" tag, as far as they have left the window.
  struct capture {
    long long from = -1;
    std::string bytes;
  } captures[2];
  std::vector<char> storage;
};

// A text in memory (not copied). A UTF-8 byte-order mark at its start is
// passed over.
void pgn_open_text(pgn_source* s, const char* text, size_t size);
// A file: 0, or -1 with the reason in *why ("cannot open", "empty", ...).
int pgn_open_file(pgn_source* s, const char* path, const char** why);
void pgn_close(pgn_source* s);

// Reads the next game and moves past it (past the damage, to the next tag
// section, when the game cannot be read). 0: a game (check `fault`);
// 1: nothing but white space and comments remain; -1: a read failed.
int pgn_next_game(pgn_source* s, pgn_game* g);

// The log's view of a game: PGN_FRAGMENT characters from the one before
// its "[Event" tag, the first and the last of them made newlines.
std::string pgn_fragment(pgn_source* s, const pgn_game* g);
