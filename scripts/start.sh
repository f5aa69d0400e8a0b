#!/usr/bin/env bash
# Installs what is missing, builds the editor and starts the demo program: the
# editor with a simulated unit in place of the system's MIDI service.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target tessaro-editor tessaro-editor-demo

demo=build/release/src/tessaro-editor-demo
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display found: the editor is a desktop program and needs one."
    echo "To run it on a virtual display:  xvfb-run -s '-screen 0 1280x1024x24' $demo"
    echo "The editor on the real MIDI service is $PWD/build/release/src/tessaro-editor"
    exit 1
fi
exec "$demo" "$@"
