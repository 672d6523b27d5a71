#!/usr/bin/env bash
# Builds everything again with clang into build-clang/, under AddressSanitizer and
# UndefinedBehaviorSanitizer and with the fuzz targets, and runs every test there: a leak (checked
# at exit), a bad access or undefined behaviour fails the test it happens in, and the fuzzers
# replay their seed corpora. One tree serves as the clang build and the sanitizer build.
# Run after run-tests.sh, which installs the packages (clang is on the test list).
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS="${JOBS:-$(nproc)}"
cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DPOLYMOBBET_SANITIZE=address -DPOLYMOBBET_FUZZ=ON -DPOLYMOBBET_WERROR=ON
cmake --build build-clang -j"$JOBS"
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-clang --output-on-failure -j"$JOBS" --timeout 900
