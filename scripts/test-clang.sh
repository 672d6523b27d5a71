#!/usr/bin/env bash
# Builds everything again with clang into build-clang/, under AddressSanitizer and
# UndefinedBehaviorSanitizer and with the fuzz targets, and runs every test there: a leak (checked
# at exit), a bad access or undefined behaviour fails the test it happens in, and the fuzzers
# replay their seed corpora. One tree serves as the clang build and the sanitizer build.
# Run after run-tests.sh, which installs the packages (clang and lld are on the test list).
# POLYMOBBET_PCH=ON precompiles GoogleTest's header for the test programs (as build.sh).
# Usage: test-clang.sh [build|test]   the tests run CTEST_JOBS at a time (twice JOBS).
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
  # lld links the many sanitized programs in a fraction of the time of the default linker.
  cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DPOLYMOBBET_SANITIZE=address -DPOLYMOBBET_FUZZ=ON \
    -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld \
    -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld -DPOLYMOBBET_PCH="${POLYMOBBET_PCH:-OFF}"
  cmake --build build-clang -j"$JOBS"
fi
if [ "$what" != build ]; then
  export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  ctest --test-dir build-clang --output-on-failure -j"${CTEST_JOBS:-$((2 * JOBS))}" --timeout 900
fi
