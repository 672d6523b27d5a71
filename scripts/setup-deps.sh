#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need.
# Usage: setup-deps.sh [render|test]   (test installs everything)
set -euo pipefail
cd "$(dirname "$0")/.."
what="${1:-test}"
lists=(scripts/packages/render.txt)
if [ "$what" = "test" ]; then lists+=(scripts/packages/test.txt); fi
mapfile -t pkgs < <(grep -hv '^\s*\(#\|$\)' "${lists[@]}")
SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${pkgs[@]}"
if [ "$what" = "test" ]; then
  # A comma-decimal locale for the locale-independence tests.
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "warning: could not build de_DE.UTF-8" >&2
  fi
fi
