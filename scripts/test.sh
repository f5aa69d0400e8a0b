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

# Only the tests whose threads are the link's and the bus's: Qt itself is not
# built for ThreadSanitizer, so the engine's and the network's own threads
# would only add false reports. The JACK tests are left out too: they start the
# server with fork(), which ThreadSanitizer does not support once threads run.
cmake --preset tsan >/dev/null
cmake --build --preset tsan
ctest --preset tsan -j "$jobs" \
    -R '^(midi|devices|simulator)_|^transfer_(globals|scripttransfer)$|^firmware_update$' \
    -E '^midi_jack|^devices_jack'

# A short run of every fuzz target; scripts/fuzz.sh SECONDS runs longer.
bash scripts/fuzz.sh 30
