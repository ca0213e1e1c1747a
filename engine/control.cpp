// Game-control flags, all clear until a command sets them.
#include "engine/control.h"

int ctl_thinking = 0;
int ctl_pondering = 0;
int ctl_waiting = 0;
int ctl_stopnow = 0;
int ctl_return_to_main = 0;
int ctl_force = 0;
int ctl_xboard = 0;
int ctl_ics = 0;
int ctl_kibitz = 0;
int ctl_clocks_known = 0;
int ctl_bare_moves = 0;
int ctl_edit = 0;
int ctl_game_over = 0;
int ctl_setup_refused = 0;
