#!/usr/bin/env bash
# Runs scripts/setup-deps.sh against stand-ins for id, dpkg-query, apt-get, sudo and locale, on a
# PATH that holds nothing else, and checks what it asks of apt and when it needs root.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# A copy of the scripts with package lists of our own.
mkdir -p "$work/repo/scripts/packages"
cp "$root/scripts/setup-deps.sh" "$work/repo/scripts/"
printf '# render\nalpha\nbeta\n' >"$work/repo/scripts/packages/render.txt"
printf '# test\ngamma\n' >"$work/repo/scripts/packages/test.txt"

# stubs/ is the whole PATH: the tools the script may use, and stand-ins that log their calls.
# uid: the user id `id -u` answers; installed: the packages dpkg-query reports installed;
# sudo: whether sudo exists.
make_stubs() {
  local uid="$1" installed="$2" sudo="$3"
  rm -rf "$work/stubs" && mkdir "$work/stubs"
  for tool in bash dirname grep env cat mktemp rm; do ln -s "$(command -v "$tool")" "$work/stubs/$tool"; done
  # The wait between retries is logged, not slept: the test never waits on the clock.
  cat >"$work/stubs/sleep" <<STUB
#!$(command -v bash)
echo "sleep \$*" >>"$work/calls"
STUB
  cat >"$work/stubs/id" <<STUB
#!$(command -v bash)
echo $uid
STUB
  cat >"$work/stubs/dpkg-query" <<STUB
#!$(command -v bash)
pkg="\${!#}"
for p in $installed; do
  if [ "\$p" = "\$pkg" ]; then printf installed; exit 0; fi
done
echo "dpkg-query: no packages found matching \$pkg" >&2
exit 1
STUB
  # Another apt holds the lists lock for the first `busy` updates.
  cat >"$work/stubs/apt-get" <<STUB
#!$(command -v bash)
echo "apt-get \$* [\$DEBIAN_FRONTEND]" >>"$work/calls"
if [ "\$3" = update ] && [ "\$(cat "$work/busy")" -gt 0 ]; then
  echo \$((\$(cat "$work/busy") - 1)) >"$work/busy"
  echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1 (apt-get)" >&2
  exit 100
fi
STUB
  cat >"$work/stubs/locale" <<STUB
#!$(command -v bash)
echo C.utf8
echo de_DE.utf8
STUB
  if [ "$sudo" = "yes" ]; then
    cat >"$work/stubs/sudo" <<STUB
#!$(command -v bash)
echo "sudo \$1" >>"$work/calls"
"\$@"
STUB
  fi
  # The stand-ins only: chmod on a link would reach the real tool.
  for stub in "$work/stubs/"*; do
    if [ ! -L "$stub" ]; then chmod +x "$stub"; fi
  done
}

# run <name> <expected status> <job> <uid> <installed> <sudo> <expected calls (lines)> [<output>]
run() {
  local name="$1" want_status="$2" job="$3" uid="$4" installed="$5" sudo="$6" want_calls="$7"
  local want_output="${8:-}"
  make_stubs "$uid" "$installed" "$sudo"
  : >"$work/calls"
  echo "${BUSY:-0}" >"$work/busy"
  local status=0
  PATH="$work/stubs" "$work/stubs/bash" "$work/repo/scripts/setup-deps.sh" "$job" \
    >"$work/out" 2>&1 || status=$?
  local calls
  calls="$(cat "$work/calls")"
  if [ "$status" != "$want_status" ] || [ "$calls" != "$want_calls" ] ||
    ! grep -qF -- "$want_output" "$work/out"; then
    echo "FAIL: $name: status $status (want $want_status)"
    echo "  calls:"; sed 's/^/    /' "$work/calls"
    echo "  want:"; printf '%s\n' "$want_calls" | sed 's/^/    /'
    echo "  output (want \"$want_output\" in it):"; sed 's/^/    /' "$work/out"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

LOCK="-o DPkg::Lock::Timeout=600"
run "nothing missing: no root, no sudo, no apt" 0 test 1000 "alpha beta gamma" no "" \
  "the 3 packages for 'test' are installed"
run "nothing missing for render: test packages are not asked for" 0 render 1000 "alpha beta" no ""
run "missing without root or sudo: refused, apt never runs" 1 render 1000 "alpha" no "" \
  "missing packages: beta"
run "missing as root: update, then only the missing" 0 test 0 "beta" no \
  "apt-get $LOCK update [noninteractive]
apt-get $LOCK install -y --no-install-recommends alpha gamma [noninteractive]"
run "missing through sudo" 0 render 1000 "beta" yes \
  "sudo env
apt-get $LOCK update [noninteractive]
sudo env
apt-get $LOCK install -y --no-install-recommends alpha [noninteractive]"
BUSY=1 run "a busy lists lock is waited for" 0 render 0 "alpha" no \
  "apt-get $LOCK update [noninteractive]
sleep 2
apt-get $LOCK update [noninteractive]
apt-get $LOCK install -y --no-install-recommends beta [noninteractive]" \
  "waiting for another apt to finish"
BUSY=1 POLYMOBBET_APT_LOCK_TIMEOUT=0 run "a lock held past the wait fails" 1 render 0 "alpha" no \
  "apt-get -o DPkg::Lock::Timeout=0 update [noninteractive]" "Could not get lock"
run "an unknown job" 2 everything 0 "" no "" "usage:"

[ "$failures" = 0 ]
