#!/usr/bin/env bash
# Sets up, builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh test
bash scripts/build.sh test
JOBS="${JOBS:-$(nproc)}"
ctest --test-dir build --output-on-failure -j"$JOBS" --timeout 600
