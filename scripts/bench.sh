#!/usr/bin/env bash
# Builds the release preset and runs every benchmark: how long a probe holds the
# main thread, how long a script takes to reach the unit, and the editor's own
# cost of streaming the built-in firmware package.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
for bench in build/release/benchmarks/bench_*; do
    [ -f "$bench" ] && [ -x "$bench" ] || continue
    echo "== $(basename "$bench")"
    QT_QPA_PLATFORM=offscreen "$bench"
done
