#!/usr/bin/env bash
# Builds the engine (release) and plays it: under xboard when there is a
# display, else a short headless match against Fairy-Max whose PGN is
# printed. With arguments, runs the engine itself with them.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTARVISH_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target tarvish >/dev/null
if [ $# -gt 0 ]; then
  exec ./build/tarvish "$@"
fi
engine=$PWD/build/tarvish
if [ -n "${DISPLAY:-}" ]; then
  # The book and the logs live in one folder of the user's.
  dir=${XDG_DATA_HOME:-$HOME/.local/share}/tarvish
  mkdir -p "$dir"
  xboard=$(command -v xboard || echo /usr/games/xboard)
  # The engine's scores are from White's point of view.
  exec "$xboard" -fcp "$engine -ht 64 -fi $dir -fd $dir -fe $dir" -fd "$dir" -firstScoreAbs true
fi
echo "No display: a headless 2-game match against fairymax at 10 s + 0.1 s (a few minutes)."
TARVISH_BINARY=$engine exec bench/match 2 fairymax 0:10+0.1
