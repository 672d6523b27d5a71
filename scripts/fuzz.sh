#!/usr/bin/env bash
# Runs every fuzz target of build-clang/ (built by test-clang.sh) for FUZZ_SECONDS each (60 by
# default), JOBS of them at a time, starting from its seed corpus in fuzz/corpus/<name>/. What they
# learn stays in build-clang/fuzz-work/; a crash input lands in build-clang/fuzz-crashes/ and fails
# the run: once its fault is fixed, add the input to the target's corpus as a regression case.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS="${JOBS:-$(nproc)}"
SECONDS_EACH="${FUZZ_SECONDS:-60}"
shopt -s nullglob
targets=(build-clang/fuzz/*_fuzz)
if [ "${#targets[@]}" -eq 0 ]; then
  echo "fuzz: no fuzz targets in build-clang/fuzz (run scripts/test-clang.sh first)" >&2
  exit 1
fi
mkdir -p build-clang/fuzz-crashes build-clang/fuzz-logs
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

run_one() {
  local target="$1" name corpus work
  name="$(basename "$target" _fuzz)"
  corpus="fuzz/corpus/$name"
  work="build-clang/fuzz-work/$name"
  mkdir -p "$work"
  # New inputs go to the work folder only; the plug-in's own log goes nowhere (-close_fd_mask=2),
  # the sanitizers' and libFuzzer's reports still reach the log.
  if "$target" -max_total_time="$SECONDS_EACH" -max_len=4096 -timeout=25 -rss_limit_mb=4096 \
    -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="build-clang/fuzz-crashes/$name-" \
    "$work" "$corpus" >"build-clang/fuzz-logs/$name.log" 2>&1; then
    echo "fuzz: $name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' \
      "build-clang/fuzz-logs/$name.log" | grep -o '[0-9]*$') runs, no failure"
  else
    echo "fuzz: $name FAILED; its log:" >&2
    tail -n 60 "build-clang/fuzz-logs/$name.log" >&2
    echo "fuzz: the input is in build-clang/fuzz-crashes/; once fixed, add it to $corpus/" >&2
    return 1
  fi
}

status=0
pids=()
for target in "${targets[@]}"; do
  run_one "$target" &
  pids+=($!)
  if [ "${#pids[@]}" -ge "$JOBS" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit "$status"
