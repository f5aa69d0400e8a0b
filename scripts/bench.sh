#!/usr/bin/env bash
# Builds the release preset and runs every benchmark: how long a probe and a
# whole scan hold the main thread, how long a script takes to reach the unit,
# the editor's own cost of streaming the built-in firmware package, the
# message log under a flood of output, the script editor on large texts, the
# first frame at start-up and the library sort. Each prints its figures beside
# a reference measured in the same run. Name benchmarks to run only those:
#   scripts/bench.sh bench_log bench_scan
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
for bench in build/release/benchmarks/bench_*; do
    [ -f "$bench" ] && [ -x "$bench" ] || continue
    if [ "$#" -gt 0 ] && [[ " $* " != *" $(basename "$bench") "* ]]; then
        continue
    fi
    echo "== $(basename "$bench")"
    QT_QPA_PLATFORM=offscreen "$bench"
done
