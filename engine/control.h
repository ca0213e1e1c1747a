// Game-control flags. Game control writes them; the search and the
// tablebase probe read some of them to stop or to choose an output form.
#pragma once

extern int ctl_thinking;        // thinking on the engine's own move
extern int ctl_pondering;       // thinking on the opponent's time
extern int ctl_waiting;         // waiting for the opponent's move
extern int ctl_stopnow;         // stop the running search now
extern int ctl_return_to_main;  // leave the turn for the main loop
extern int ctl_force;           // force mode: play no moves
extern int ctl_xboard;          // talking to an xboard front end
extern int ctl_ics;             // playing on a chess server
extern int ctl_kibitz;          // kibitz lines asked for
extern int ctl_clocks_known;    // the front end has sent clock times
extern int ctl_bare_moves;      // bare coordinate moves are accepted
extern int ctl_edit;            // edit mode
// The engine has sent its result or resigned: a move that arrives is only
// recorded, as in force mode, until "new", "undo", "remove", "edit",
// "load" or "go" starts a game or a turn again. The front end may have sent
// the opponent's move before it took the result in; answering it would put
// a move of this game into the next.
extern int ctl_game_over;
// The front end's last set-up ("setboard") was refused: there is no game
// position, so every move is answered as illegal and "go" plays nothing,
// until "new", the end of edit mode or a set-up that holds.
extern int ctl_setup_refused;
