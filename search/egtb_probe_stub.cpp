// The search-time tablebase probe is defined in search/tb_probe.cpp.
#include "search/egtb_probe_stub.h"
