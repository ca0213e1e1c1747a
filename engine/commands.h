// Command execution: what each protocol command does to the game, the
// settings and the control flags; the protocol's output routines; edit mode.
#pragma once

#include <cstdint>

// Settings of the commands.
extern int ponder_allowed;  // "hard" / "easy"
extern int post_enabled;    // "post" / "nopost": thinking lines are sent
// When execute_command stopped a ponder search (centiseconds).
extern int64_t ponder_stop_cs;
// The last thinking line sent while pondering; the thinking output writes
// it, a ponder hit sends it again.
extern char last_thinking_line[];

// Carries out pending_cmd and clears its flag, except where a running turn
// must end first: then ctl_stopnow (with ctl_return_to_main) is set and the
// command stays pending. "new", "force", "drawclaim", "undo", "remove",
// "result" and the end of edit mode change nothing while the engine is busy
// (a predicted move is taken back as the turn ends); once the turn has
// unwound and cleared ctl_thinking, ctl_pondering and ctl_waiting, it calls
// execute_command again and the kept command takes its full effect then.
void execute_command();

// An edit-mode line: 1 when it ends edit mode (CMD_EDIT_END pending).
int parse_edit_line(const char* line);

void send_to_xboard(const char* text);
void send_telluser(const char* text);
void send_telluser_error(const char* kind, const char* text);
void send_move(uint32_t move);
// "tellics match <program> <minutes> 10 r" for a chess server.
void format_ics_challenge(char* out, int size);
