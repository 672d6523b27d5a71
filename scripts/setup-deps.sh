#!/usr/bin/env bash
# Installs the Debian packages a job needs, and only those that are missing.
# Usage: setup-deps.sh [render|test]   render: the module and the host tool; test: everything.
# With every package in place it changes nothing and needs neither root nor sudo.
set -euo pipefail
cd "$(dirname "$0")/.."
what="${1:-test}"
case "$what" in
  render) lists=(scripts/packages/render.txt) ;;
  test) lists=(scripts/packages/render.txt scripts/packages/test.txt) ;;
  *)
    echo "usage: $0 [render|test]" >&2
    exit 2
    ;;
esac
mapfile -t wanted < <(grep -hv '^\s*\(#\|$\)' "${lists[@]}")

# Seconds apt waits for a dpkg lock held by another process (an unattended upgrade, say).
LOCK_TIMEOUT="${POLYMOBBET_APT_LOCK_TIMEOUT:-600}"

have_root() { [ "$(id -u)" = "0" ] || command -v sudo >/dev/null 2>&1; }

# Runs a command as root, through sudo when we are not root.
as_root() {
  if [ "$(id -u)" = "0" ]; then
    "$@"
  else
    sudo "$@"
  fi
}

missing=()
if command -v dpkg-query >/dev/null 2>&1; then
  for pkg in "${wanted[@]}"; do
    status="$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)"
    if [ "$status" != "installed" ]; then missing+=("$pkg"); fi
  done
else
  echo "setup: no dpkg-query here, so the packages are not checked: ${wanted[*]}" >&2
fi

if [ "${#missing[@]}" -eq 0 ]; then
  echo "setup: the ${#wanted[@]} packages for '$what' are installed"
else
  if ! have_root; then
    echo "setup: missing packages: ${missing[*]}" >&2
    echo "setup: install them as root (apt-get install ${missing[*]}), or run this with sudo available" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  apt_get=(env DEBIAN_FRONTEND=noninteractive apt-get -o "DPkg::Lock::Timeout=$LOCK_TIMEOUT")
  # install waits for the dpkg lock through the option; update takes the lists lock, which the
  # option does not cover, so it is retried while that lock is busy.
  errors="$(mktemp)"
  trap 'rm -f "$errors"' EXIT
  deadline=$((SECONDS + LOCK_TIMEOUT))
  until as_root "${apt_get[@]}" update 2>"$errors"; do
    if grep -q "Could not get lock" "$errors" && [ "$SECONDS" -lt "$deadline" ]; then
      echo "setup: waiting for another apt to finish"
      sleep 2
    else
      cat "$errors" >&2
      exit 1
    fi
  done
  cat "$errors" >&2
  as_root "${apt_get[@]}" install -y --no-install-recommends "${missing[@]}"
fi

if [ "$what" = "test" ]; then
  # A comma-decimal locale for the locale-independence tests (they skip without it).
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    # Never a password prompt for this: without root it is only a warning.
    if [ "$(id -u)" = "0" ]; then
      localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "setup: warning: could not build de_DE.UTF-8" >&2
    elif ! { command -v sudo >/dev/null 2>&1 && sudo -n localedef -i de_DE -f UTF-8 de_DE.UTF-8; }; then
      echo "setup: warning: de_DE.UTF-8 is missing and building it needs root; the locale tests skip" >&2
    fi
  fi
fi
