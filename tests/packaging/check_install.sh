#!/usr/bin/env bash
# Installs the build into a temporary folder, as a package would lay it out
# under /usr, and checks it as a desktop and a user meet it.
#
#   check_install.sh files|programs BUILD_DIR VERSION
#
# files:    exactly the expected files are installed, a manual page for each
#           program; the desktop entry and the AppStream file pass their
#           validators and point at what is there
# programs: every installed program answers --help, the editors, the tool and
#           the unit program --version too, and each manual page renders
#           without a warning
set -euo pipefail

what="$1" build="$2" version="$3"
app=com.zekanor.TessaroEditor
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
usr="$stage/usr"
programs=()
for program in "$usr"/bin/*; do
    programs+=("$(basename "$program")")
done

check_files() {
    local allowed=(
        "usr/share/applications/$app.desktop"
        "usr/share/icons/hicolor/scalable/apps/$app.svg"
        "usr/share/metainfo/$app.metainfo.xml"
    )
    local required=("${allowed[@]}")
    local program
    for program in tessaro-editor tessaro-editor-demo tessaro tessaro-unit; do
        required+=("usr/bin/$program" "usr/share/man/man1/$program.1.gz")
    done
    allowed=("${required[@]}")
    local file
    while IFS= read -r file; do
        [[ " ${allowed[*]} " == *" $file "* ]] || fail "installed but not expected: $file"
    done < <(cd "$stage" && find . -type f -o -type l | sed 's|^\./||' | sort)
    for file in "${required[@]}"; do
        [ -f "$stage/$file" ] || fail "not installed: $file"
    done
    for program in "${programs[@]}"; do
        [ -f "$usr/share/man/man1/$program.1.gz" ] || fail "no manual page for $program"
    done

    local desktop="$usr/share/applications/$app.desktop"
    desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $app.desktop"
    grep -qx "Name=Tessaro Editor" "$desktop" || fail "the desktop entry is not named Tessaro Editor"
    local exec icon
    exec="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")"
    [ -x "$usr/bin/$exec" ] || fail "the desktop entry starts '$exec', which is not installed"
    icon="$(sed -n 's/^Icon=//p' "$desktop")"
    [ -f "$usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no icon '$icon' installed"

    local metainfo="$usr/share/metainfo/$app.metainfo.xml"
    appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $app.metainfo.xml"
    grep -q "<launchable type=\"desktop-id\">$app.desktop</launchable>" "$metainfo" \
        || fail "the AppStream file does not launch $app.desktop"
    grep -q "<screenshot type=\"default\">" "$metainfo" || fail "the AppStream file has no screenshot"
    local newest
    newest="$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1)"
    [ "$newest" = "$version" ] \
        || fail "the newest release in the AppStream file is '$newest', the build is $version"
}

check_programs() {
    local program out
    for program in "${programs[@]}"; do
        out="$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$usr/bin/$program" --help)" \
            || fail "$program --help exits with $?"
        [[ "$out" == *"Usage:"* ]] || fail "$program --help shows no usage: $out"
    done
    for program in tessaro-editor tessaro-editor-demo tessaro tessaro-unit; do
        out="$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$usr/bin/$program" --version)" \
            || fail "$program --version exits with $?"
        [[ "$out" == *" $version" ]] || fail "$program --version says '$out', the build is $version"
    done
    local page warnings
    for page in "$usr"/share/man/man1/*.1.gz; do
        warnings="$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)" || fail "man cannot show $page"
        [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
    done
}

case "$what" in
    files) check_files ;;
    programs) check_programs ;;
    *) fail "unknown check: $what" ;;
esac
echo "PASS: $what"
