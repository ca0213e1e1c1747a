// Splitting PGN text into games: the tag section, then the movetext with
// its comments, variations, glyphs and move numbers passed over, leaving the
// moves of the main line and the result. Every scan is bounded by the end
// of the text, whatever bytes it holds.
#pragma once

#include <vector>

constexpr int PGN_TOKEN_SIZE = 10;  // a move token is at most 9 characters

struct pgn_token {
  char text[PGN_TOKEN_SIZE];
};

struct pgn_game {
  const char* start;  // first character of the game
  const char* event;  // its "[Event" tag, or start when it has none
  int result;         // 1 "1-0", -1 "0-1", 0 any other
  bool unfinished;    // result "*"
  bool setup;         // starts from a set-up position (FEN / SetUp tags)
  const char* fault;  // why the game cannot be read, or nullptr
  std::vector<pgn_token> moves;  // the main line
};

// Reads the next game at or after *cursor and moves *cursor past it (past
// the damage, to the next tag section, when the game cannot be read).
// 0: a game (check `fault`); 1: nothing but white space and comments remain.
int pgn_next_game(const char* text, const char* end, const char** cursor, pgn_game* g);
