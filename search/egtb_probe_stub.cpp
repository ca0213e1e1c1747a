// Stand-in for the search-time tablebase probe: no tables, so never a value.
#include "search/egtb_probe_stub.h"

int egtb_probe_search(int* out, int flag, int alpha, int beta, position* pos) {
  (void)out;
  (void)flag;
  (void)alpha;
  (void)beta;
  (void)pos;
  return 0;
}
