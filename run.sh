#!/usr/bin/env bash
# Builds the engine (release) and runs it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTARVISH_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target tarvish >/dev/null
exec ./build/tarvish "$@"
