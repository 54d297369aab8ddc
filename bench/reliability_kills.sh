#!/usr/bin/env bash
# Builds and runs the kill check: 30 SIGKILLs at random moments during
# copy-mode imports and atomic saves, then the start-up clean-up, and prints
# the leftovers it counts. Not a test: it times the kills.
#   usage: bench/reliability_kills.sh [build dir] [extra options]
set -euo pipefail
build=${1:-build}
shift || true
cmake --build "$build" --target reliability_kills
"$build/bench/reliability_kills" --kills 30 --files 1500 "$@"
