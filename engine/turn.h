// The engine's turn: it finds a move (book or iterative deepening), sends
// and plays it, announces the result, then ponders on the predicted reply
// or waits for the opponent, whose move it takes and thinks on again.
#pragma once

#include <cstdint>

#include "board/position.h"

// The main loop calls it for a pending "go" with ctl_thinking set. It
// returns when the game has ended, the engine resigned, there is no legal
// move to think on (a mate or stalemate, whose result it sends once for the
// position), or a command asked to leave the turn. The turn's flags
// (ctl_thinking, ctl_pondering, ctl_waiting, ctl_stopnow,
// ctl_return_to_main, ctl_time_elapsed) are all 0 on every return; a
// command that ended the turn stays pending for the main loop.
void think_or_ponder();

// 1 when neither side can mate: no pawn, rook or queen, and at most one
// minor piece on the board.
int insufficient_material(const position* pos);

// The end-of-game test on the game position (the side to move has just
// been moved against). 0: the game goes on; else the result's index.
enum : int {
  RESULT_NONE = 0,
  RESULT_WHITE_MATES,
  RESULT_BLACK_MATES,
  RESULT_STALEMATE,
  RESULT_FIFTY_MOVES,
  RESULT_REPETITION,
  RESULT_NO_MATERIAL,
};
int game_result(const position* pos);
// The log text and the protocol text of a result.
const char* result_log_text(int result);
const char* result_protocol_text(int result);

// The time the search may use for the move (centiseconds): the allotment,
// never more than the engine's clock less its reserve once the clock is
// known, and below SHORT_CLOCK_CS never more than a twentieth of the clock
// plus the increment. The stop rules and the hard limit both read it.
constexpr uint32_t SHORT_CLOCK_CS = 6000;
uint32_t move_time_limit_cs();

// Tests only: called where the turn clears its tables after the engine's
// own move (clear_after_move_enabled), so a test can see when that happens
// among the protocol lines. nullptr calls nothing.
extern void (*own_move_clears_hook)();
