#!/usr/bin/env bash
# Builds the module, the host tool and the test programs that run two threads with clang under
# ThreadSanitizer into build-tsan/, and runs them: a data race fails the test it happens in. Of
# the window tests only those that play audio beside the open editor run here (the others run one
# thread; the plain and AddressSanitizer trees run them).
# Run after run-tests.sh, which installs the packages (clang and lld are on the test list).
# Usage: test-tsan.sh [build|test]   as run-tests.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/phase.sh
if wants_build; then
  cmake -S . -B build-tsan "${CLANG_TREE[@]}" -DPOLYMOBBET_SANITIZE=thread -DPOLYMOBBET_WERROR=ON \
    -DPOLYMOBBET_X11_TESTS=THREADED
  cmake --build build-tsan -j"$JOBS"
fi
if wants_tests; then
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
  ctest --test-dir build-tsan --output-on-failure -j"$CTEST_JOBS" --timeout 900
fi
