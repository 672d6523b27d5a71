#!/usr/bin/env bash
# Configures and builds into build/ (Release).
# Usage: build.sh [render|test]   render: the module and the host tool only; test: everything.
set -euo pipefail
cd "$(dirname "$0")/.."
what="${1:-test}"
JOBS="${JOBS:-$(nproc)}"
case "$what" in
  render)
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPOLYMOBBET_TESTS=OFF
    cmake --build build -j"$JOBS" --target PolyMobbet polymobbet-host
    ;;
  test)
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPOLYMOBBET_TESTS=ON -DPOLYMOBBET_WERROR=ON
    cmake --build build -j"$JOBS"
    ;;
  *)
    echo "usage: $0 [render|test]" >&2
    exit 2
    ;;
esac
