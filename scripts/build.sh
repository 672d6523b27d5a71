#!/usr/bin/env bash
# Configures and builds into build/ (Release).
# Usage: build.sh [render|test]   render: the module and the host tool only; test: everything.
# POLYMOBBET_PCH=ON precompiles GoogleTest's header for the test programs (CI's builds from
# nothing do; off, the compiler cache shared between checkouts serves them better).
set -euo pipefail
cd "$(dirname "$0")/.."
what="${1:-test}"
JOBS="${JOBS:-$(nproc)}"
pch="-DPOLYMOBBET_PCH=${POLYMOBBET_PCH:-OFF}"
case "$what" in
  render)
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPOLYMOBBET_TESTS=OFF "$pch"
    cmake --build build -j"$JOBS" --target PolyMobbet polymobbet-host
    ;;
  test)
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPOLYMOBBET_TESTS=ON "$pch"
    cmake --build build -j"$JOBS"
    ;;
  *)
    echo "usage: $0 [render|test]" >&2
    exit 2
    ;;
esac
