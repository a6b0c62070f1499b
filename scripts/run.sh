#!/usr/bin/env bash
# Installs what is missing, builds and starts rasterfx.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"
if [ -x build/window/rasterfx ]; then
  exec build/window/rasterfx "$@"
fi
exec build/rasterfx-cli list
