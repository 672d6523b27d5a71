#!/usr/bin/env bash
# Sets up, builds everything and runs the whole test suite, CTEST_JOBS tests at a time.
# Usage: run-tests.sh [build|test]   build: set up and build only; test: run the built tests only.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/phase.sh
if wants_build; then
  bash scripts/setup-deps.sh test
  bash scripts/build.sh test
fi
if wants_tests; then
  ctest --test-dir build --output-on-failure -j"$CTEST_JOBS" --timeout 600
fi
