#!/usr/bin/env bash
# Runs a command under its own Xvfb on a free display number, then stops the server.
# Listing a test program's tests needs no display.
set -u
for arg in "$@"; do
  if [ "$arg" = "--gtest_list_tests" ]; then exec "$@"; fi
done
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "with-xvfb: Xvfb is not installed (Debian package xvfb)" >&2
  exit 1
fi
dir="$(mktemp -d)"
Xvfb -displayfd 3 -screen 0 3840x2160x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
pid=$!
stop() {
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rm -rf "$dir"
}
trap stop EXIT
for _ in $(seq 200); do
  if [ -s "$dir/display" ] || ! kill -0 "$pid" 2>/dev/null; then break; fi
  sleep 0.05
done
number="$(head -n1 "$dir/display" 2>/dev/null)"
if [ -z "$number" ]; then
  echo "with-xvfb: Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
DISPLAY=":$number" "$@"
