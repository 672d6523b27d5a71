#!/usr/bin/env bash
# Sets up, builds everything and runs the whole test suite.
# Usage: run-tests.sh [build|test]   build: set up and build only; test: run the built tests only.
# The tests run CTEST_JOBS at a time, twice JOBS by default: many of them wait on an X server or a
# child program rather than compute.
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
  bash scripts/setup-deps.sh test
  bash scripts/build.sh test
fi
if [ "$what" != build ]; then
  ctest --test-dir build --output-on-failure -j"${CTEST_JOBS:-$((2 * JOBS))}" --timeout 600
fi
