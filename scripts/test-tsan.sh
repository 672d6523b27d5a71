#!/usr/bin/env bash
# Builds the module, the host tool and the test programs that run two threads with clang under
# ThreadSanitizer into build-tsan/, and runs them: a data race fails the test it happens in.
# Run after run-tests.sh, which installs the packages (clang is on the test list).
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS="${JOBS:-$(nproc)}"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DPOLYMOBBET_SANITIZE=thread -DPOLYMOBBET_WERROR=ON
cmake --build build-tsan -j"$JOBS"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
ctest --test-dir build-tsan --output-on-failure -j"$JOBS" --timeout 900
