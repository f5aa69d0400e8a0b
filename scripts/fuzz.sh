#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for SECONDS (default 300) over a
# copy of its seed corpus, several at once; the inputs kept in
# fuzz/regressions/ are run first. Exits non-zero when any target crashed;
# a crashing input is written to build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-300}"
jobs="${TESSARO_FUZZ_JOBS:-$(nproc)}"
bash scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

targets=(fuzz_link fuzz_codecs fuzz_package fuzz_library fuzz_update)
work="$(mktemp -d /tmp/tessaro-fuzz.XXXXXX)"
findings="$PWD/build/fuzz/findings"
mkdir -p "$findings"
trap 'rm -rf "$work"' EXIT

run_target() {
    local target="$1" binary="build/fuzz/fuzz/$1"
    [ -x "$binary" ] || return 0
    mkdir -p "$work/$target"
    cp -r "fuzz/corpus/$target/." "$work/$target/" 2>/dev/null || true
    if [ -d "fuzz/regressions/$target" ] && [ -n "$(ls -A "fuzz/regressions/$target")" ]; then
        "$binary" -runs=1 fuzz/regressions/"$target"/* >"$work/$target.regressions.log" 2>&1 ||
            { echo "$target: a kept regression input fails"; tail -30 "$work/$target.regressions.log"; return 1; }
    fi
    if "$binary" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=25 -print_final_stats=1 \
        -artifact_prefix="$findings/$target-" "$work/$target" >"$work/$target.log" 2>&1; then
        local runs
        runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$target.log" | grep -o '[0-9]*$')"
        echo "$target: ${runs:-?} runs in ${seconds} s, no crash"
    else
        echo "$target: FAILED"
        grep -v '^#' "$work/$target.log" | tail -40
        return 1
    fi
}

failed=0
running=0
for target in "${targets[@]}"; do
    run_target "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
done
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
exit "$failed"
