// The engine's turn as the main loop starts it.
#pragma once

// Thinks on the game position (or ponders, or waits) until the turn ends.
// Until the engine's turn is built in, it only ends the turn: it starts no
// search and clears the turn's flags, so that every later command is taken.
void think_or_ponder();
