// Endgame tablebases.
#pragma once
