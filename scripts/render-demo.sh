#!/usr/bin/env bash
# Sets up, builds the module and the host tool, and renders a chord of a factory preset through
# the plug-in's CLAP entry to chord.wav.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh render
bash scripts/build.sh render
./build/tools/host/polymobbet-host render build/src/PolyMobbet.clap --preset "Cheery Potato" \
  --notes C4,E4,G4 --start 0 --length 1.5 --tail 1.0 --velocity 0.8 --out chord.wav
