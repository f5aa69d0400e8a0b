#!/usr/bin/env bash
# The clean-room install test: builds the .deb, installs it with apt into a
# fresh Debian 12 root, starts the editor there from its desktop entry on the
# offscreen platform and the command-line tool on its simulated unit, then
# removes it and checks that nothing stayed behind.
# Everything happens inside the root; nothing is installed on this machine.
# Needs root.
#
#   scripts/test-install.sh [--root DIR] [--deb FILE]
#
# Without --root a new root is made in a temporary folder and removed at the
# end (CI: nothing cached). --root DIR makes the root there once and keeps it,
# for trying things out; a run that passes leaves it as it found it. --deb
# takes a package made before instead of building one.
set -euo pipefail
cd "$(dirname "$0")/.."

root_dir="" deb=""
while [ $# -gt 0 ]; do
    case "$1" in
        --root) root_dir="$2"; shift 2 ;;
        --deb) deb="$2"; shift 2 ;;
        *) echo "usage: $0 [--root DIR] [--deb FILE]" >&2; exit 2 ;;
    esac
done
fail() { echo "test-install: FAIL: $*" >&2; exit 1; }
started=$SECONDS

if [ -z "$deb" ]; then
    bash scripts/setup.sh
    cmake --preset release >/dev/null
    cmake --build --preset release -j "${JOBS:-$(nproc)}"
    (cd build/release && cpack -G DEB >/dev/null)
    deb="$(ls -t build/release/tessaro-editor_*.deb | head -n 1)"
fi
[ -f "$deb" ] || fail "no package $deb"
echo "test-install: $(basename "$deb"), depends: $(dpkg-deb -f "$deb" Depends)"
dpkg-deb -f "$deb" Depends | grep -q "libqt6core6" || fail "the package does not depend on the Qt libraries it links"

source scripts/lib/debian-root.sh
debian_root_use bookworm "$root_dir"
root_ready=$SECONDS
cp "$deb" "$DEBIAN_ROOT/tmp/"
deb_in_root="/tmp/$(basename "$deb")"

# Names of all files and folders, leaving out apt's and dpkg's own records,
# caches and logs, which are theirs to keep.
snapshot() {
    debian_root_run "find / -xdev \\( -path /proc -o -path /dev -o -path /tmp -o -path /sys -o -path /run \\
        -o -path /var/cache -o -path /var/log -o -path /var/lib/apt -o -path /var/lib/dpkg \\) -prune \\
        -o -print | sort" >"$1"
    debian_root_run "dpkg-query -W -f='\${Package}\\n' | sort" >"$1.packages"
}

remove_package() {
    debian_root_run "apt-get purge -y -q tessaro-editor >/dev/null && apt-get autoremove --purge -y -q >/dev/null"
}
debian_root_run "apt-get update -q >/dev/null"
# A kept root that an earlier failed run left with the package in it.
if debian_root_run "dpkg-query -W tessaro-editor >/dev/null 2>&1"; then
    remove_package
fi
snapshot "$DEBIAN_ROOT/tmp/before"
debian_root_run "apt-get install -y -q --no-install-recommends $deb_in_root" >"$DEBIAN_ROOT/tmp/install.log" \
    || { tail -30 "$DEBIAN_ROOT/tmp/install.log"; fail "apt cannot install the package"; }
installed=$SECONDS
echo "test-install: installed in $((installed - root_ready)) s"

# Found as the desktop menu finds it: by its name among the desktop entries,
# started with the entry's command line.
entry="$(debian_root_run "grep -lx 'Name=Tessaro Editor' /usr/share/applications/*.desktop")" \
    || fail "no desktop entry named Tessaro Editor"
[ "$(echo "$entry" | wc -l)" = 1 ] || fail "more than one entry named Tessaro Editor: $entry"
command="$(debian_root_run "sed -n 's/^Exec=//p' '$entry'" | sed 's/ *%[fFuUick]//g')"
icon="$(debian_root_run "sed -n 's/^Icon=//p' '$entry'")"
debian_root_run "test -f /usr/share/icons/hicolor/scalable/apps/$icon.svg" || fail "the entry's icon $icon is not installed"
echo "test-install: $entry starts '$command'"

version="$(debian_root_run "$command --version")" || fail "'$command --version' fails"
echo "test-install: $version"
# The editor runs as the menu starts it until its window has drawn a frame,
# which the scene graph's render loop reports; then it is asked to quit.
debian_root_start "mkdir -p /tmp/user && cd /tmp/user && HOME=/tmp/user XDG_RUNTIME_DIR=/tmp/user \
    QT_QPA_PLATFORM=offscreen QT_FORCE_STDERR_LOGGING=1 \
    QT_LOGGING_RULES=qt.scenegraph.time.renderloop=true \
    exec $command >/tmp/editor.log 2>&1"
editor=$DEBIAN_ROOT_PID
drawn=0
for _ in $(seq 1 120); do
    if grep -q "Frame rendered" "$DEBIAN_ROOT/tmp/editor.log" 2>/dev/null; then
        drawn=1
        break
    fi
    kill -0 "$editor" 2>/dev/null || break
    sleep 0.5
done
kill -TERM "$editor" 2>/dev/null || true
wait "$editor" || true
if [ "$drawn" != 1 ] || grep -qE "qrc:/|QQmlApplicationEngine failed" "$DEBIAN_ROOT/tmp/editor.log"; then
    cat "$DEBIAN_ROOT/tmp/editor.log"
    fail "the editor did not start cleanly"
fi
echo "test-install: the editor started and drew its window ($(grep -m 1 "Frame rendered" "$DEBIAN_ROOT/tmp/editor.log"))"

# The command-line tool runs with what the package brought, on its simulated
# unit, as a user first tries it.
tool="$(debian_root_run "cd /tmp/user && HOME=/tmp/user tessaro --simulate list 2>&1")" \
    || { echo "$tool"; fail "'tessaro --simulate list' fails"; }
[[ "$tool" == *"Tessaro Demo"* ]] || fail "'tessaro --simulate list' finds no unit: $tool"
echo "test-install: the tool found the simulated unit ($tool)"

remove_package || fail "apt cannot remove the package"
debian_root_run "rm -rf /tmp/user"
snapshot "$DEBIAN_ROOT/tmp/after"
if ! diff "$DEBIAN_ROOT/tmp/before.packages" "$DEBIAN_ROOT/tmp/after.packages"; then
    fail "the packages are not those from before the install"
fi
if ! diff "$DEBIAN_ROOT/tmp/before" "$DEBIAN_ROOT/tmp/after"; then
    fail "files were left behind or taken away"
fi
echo "test-install: removed, nothing left behind; $((SECONDS - started)) s in all"
