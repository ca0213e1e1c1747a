// The opening book: its files, its own position model, PGN import and play.
#pragma once
