// The search-time tablebase probe now lives in search/tb_probe.h.
#pragma once

#include "search/tb_probe.h"
