// Until game control reads commands, the search's input calls do nothing.
#include "engine/input_hook.h"

void handle_input() {}
