#!/usr/bin/env bash
# Builds the project and runs its whole test suite on the Qt and RtMidi that
# current distributions ship (Debian 13: Qt 6.8, RtMidi 6), inside a Debian 13
# root of its own, warnings as errors. Needs root.
#
#   scripts/test-current-qt.sh [--root DIR]
#
# Without --root, a new root is made in a temporary folder and removed at the
# end (what CI does: nothing is cached between runs). With --root, the root in
# DIR is made when missing and kept, and so is its build folder, which makes a
# second run quick; the source tree is copied in afresh each time.
set -euo pipefail
cd "$(dirname "$0")/.."

root_dir=""
while [ $# -gt 0 ]; do
    case "$1" in
        --root) root_dir="$2"; shift 2 ;;
        *) echo "usage: $0 [--root DIR]" >&2; exit 2 ;;
    esac
done
jobs="${JOBS:-$(nproc)}"

source scripts/lib/debian-root.sh
started=$SECONDS
debian_root_use trixie "$root_dir"
debian_root_copy_source /src/tessaro
debian_root_run "bash /src/tessaro/scripts/setup.sh"
echo "test-current-qt: root ready in $((SECONDS - started)) s"

# The compiler's warnings fail the build through TESSARO_WERROR; the log of
# the configuration and the build is searched as well, for warnings of CMake
# and of Qt's own tools.
build_started=$SECONDS
debian_root_run "cd /src/tessaro && cmake --preset asan 2>&1 && cmake --build --preset asan -j $jobs 2>&1" \
    | tee "$DEBIAN_ROOT/tmp/build.log"
if grep -E "warning:|Warning:|CMake Warning" "$DEBIAN_ROOT/tmp/build.log"; then
    echo "test-current-qt: the build warns" >&2
    exit 1
fi
debian_root_run "qmake6 -query QT_VERSION 2>/dev/null || true; cd /src/tessaro && export HOME=/tmp/home && mkdir -p \$HOME && ctest --preset asan -j $jobs"
echo "test-current-qt: built and tested in $((SECONDS - build_started)) s, $((SECONDS - started)) s in all"
