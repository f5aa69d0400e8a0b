#!/usr/bin/env bash
# Builds the editor and renders its windows and dialogs to PNG files (default
# folder screenshots/), on the offscreen platform with a simulated unit.
set -euo pipefail
cd "$(dirname "$0")/.."

out="${1:-screenshots}"
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target tessaro-screenshots
QT_QPA_PLATFORM=offscreen build/release/tools/screenshots/tessaro-screenshots "$out"
