#!/usr/bin/env bash
# Builds everything again with clang into build-clang/ (Release) and runs the tests there.
# Run after run-tests.sh, which installs the packages (clang is on the test list).
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS="${JOBS:-$(nproc)}"
cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-clang -j"$JOBS"
ctest --test-dir build-clang --output-on-failure -j"$JOBS" --timeout 600
