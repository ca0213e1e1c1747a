#!/usr/bin/env bash
# Builds and runs the whole default test suite twice: a release build, then
# a build under AddressSanitizer and UndefinedBehaviorSanitizer. Tests
# labelled "slow" are left out (ctest --test-dir build -L slow runs them).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
jobs="$(nproc)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTARVISH_TESTS=ON
cmake --build build -j"$jobs"
ctest --test-dir build -LE slow --output-on-failure -j"$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVISH_SANITIZE=ON -DTARVISH_TESTS=ON
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -LE slow --output-on-failure -j"$jobs"
