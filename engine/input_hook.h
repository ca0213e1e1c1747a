// Input handling as the search calls it while it thinks.
#pragma once

// Reads and carries out pending commands; game control provides the real
// one, until then it does nothing.
void handle_input();
