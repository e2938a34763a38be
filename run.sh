#!/usr/bin/env bash
# Installs what is missing, builds the program in Release and starts it.
set -euo pipefail
cd "$(dirname "$0")"

cmake/install-deps.sh

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "$(nproc)" --target VirelomaCore

if [ -z "${DISPLAY:-}" ]; then
  echo "No X display (DISPLAY is not set): run ./run.sh from a desktop session, or start it headless with: xvfb-run -a $build/VirelomaCore" >&2
  exit 1
fi

exec "$build/VirelomaCore"
