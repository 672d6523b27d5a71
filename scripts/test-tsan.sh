#!/usr/bin/env bash
# Builds the module, the host tool and the test programs that run two threads with clang under
# ThreadSanitizer into build-tsan/, and runs them: a data race fails the test it happens in. Of
# the window tests only those that play audio beside the open editor run here (the others run one
# thread; the plain and AddressSanitizer trees run them).
# Run after run-tests.sh, which installs the packages (clang and lld are on the test list).
# POLYMOBBET_PCH=ON precompiles GoogleTest's header for the test programs (as build.sh).
# Usage: test-tsan.sh [build|test]   the tests run CTEST_JOBS at a time (twice JOBS).
set -euo pipefail
cd "$(dirname "$0")/.."
what="${1:-all}"
JOBS="${JOBS:-$(nproc)}"
case "$what" in
  all | build | test) ;;
  *)
    echo "usage: $0 [build|test]" >&2
    exit 2
    ;;
esac
if [ "$what" != test ]; then
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DPOLYMOBBET_SANITIZE=thread -DPOLYMOBBET_X11_TESTS=THREADED \
    -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld \
    -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld -DPOLYMOBBET_PCH="${POLYMOBBET_PCH:-OFF}"
  cmake --build build-tsan -j"$JOBS"
fi
if [ "$what" != build ]; then
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
  ctest --test-dir build-tsan --output-on-failure -j"${CTEST_JOBS:-$((2 * JOBS))}" --timeout 900
fi
