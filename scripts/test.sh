#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test; then runs the tests that
# drive the device link's threads once more under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="$(nproc)"
bash scripts/setup.sh

cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan -j "$jobs"

# The JACK test is left out here: it starts the server with fork(), which
# ThreadSanitizer does not support in a process that already has threads.
cmake --preset tsan >/dev/null
cmake --build --preset tsan
ctest --preset tsan -j "$jobs" \
    -R '^(midi|devices|transfer|simulator)_|^firmware_update$' -E '^midi_jacklink$'
