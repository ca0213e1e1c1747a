// A "go" starts no search yet: the turn ends at once.
#include "engine/turn_hook.h"

#include "engine/control.h"

void think_or_ponder() {
  ctl_thinking = 0;
  ctl_pondering = 0;
  ctl_waiting = 0;
  ctl_stopnow = 0;
  ctl_return_to_main = 0;
}
