// Game control and protocol: start-up, the xboard interpreter, the engine's
// turn, time allocation, game history, set-up, logs and text forms.
#pragma once

#include "engine/commands.h"
#include "engine/control.h"
#include "engine/edit_board.h"
#include "engine/game_history.h"
#include "engine/input.h"
#include "engine/logs.h"
#include "engine/setup.h"
#include "engine/startup.h"
#include "engine/text.h"
#include "engine/time_alloc.h"
#include "engine/time_state.h"
#include "engine/turn.h"
