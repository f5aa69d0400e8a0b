# Shared by the scripts that build or install inside a Debian root of their own
# (source it; it defines functions only). A root is a plain directory made by
# debootstrap; the host's /proc and /dev are mounted inside it only while a
# script runs there, and are always unmounted again.
#
#   debian_root_use SUITE [DIR]   sets DEBIAN_ROOT: DIR when given (made there
#                                 when it holds no root yet, kept afterwards),
#                                 otherwise a new root in a temporary folder,
#                                 removed when the script ends
#   debian_root_run CMD...        runs a shell command line as root inside it
#   debian_root_start CMD...      the same in the background (DEBIAN_ROOT_PID)
#   debian_root_copy_source DIR   puts this checkout's files (tracked and new,
#                                 not ignored) in DIR inside the root; DIR's
#                                 build/ folder stays while the files come from
#                                 the same checkout, everything else is new

DEBIAN_MIRROR="${DEBIAN_MIRROR:-http://deb.debian.org/debian}"
DEBIAN_ROOT=""
_debian_root_owned=0
_debian_root_mounts=()

_debian_root_cleanup() {
    local i
    for ((i = ${#_debian_root_mounts[@]} - 1; i >= 0; i--)); do
        umount "${_debian_root_mounts[i]}" 2>/dev/null || umount -l "${_debian_root_mounts[i]}" 2>/dev/null || true
    done
    _debian_root_mounts=()
    if [ "$_debian_root_owned" = 1 ] && [ -n "$DEBIAN_ROOT" ]; then
        # Nothing may still be mounted below a folder we remove.
        if ! grep -q " $DEBIAN_ROOT/" /proc/mounts; then
            rm -rf --one-file-system "$(dirname "$DEBIAN_ROOT")"
        else
            echo "debian-root: $DEBIAN_ROOT still has mounts; left in place" >&2
        fi
    fi
}

_debian_root_mount() {
    local target="$DEBIAN_ROOT/$1"
    shift
    mkdir -p "$target"
    mount "$@" "$target"
    _debian_root_mounts+=("$target")
}

debian_root_use() {
    local suite="$1" dir="${2:-}"
    if [ "$(id -u)" -ne 0 ]; then
        echo "debian-root: making and entering a Debian root needs root" >&2
        return 1
    fi
    if ! command -v debootstrap >/dev/null; then
        echo "debian-root: debootstrap is missing (bash scripts/setup.sh installs it)" >&2
        return 1
    fi
    trap _debian_root_cleanup EXIT
    trap 'exit 130' INT TERM
    if [ -n "$dir" ]; then
        mkdir -p "$dir"
        DEBIAN_ROOT="$(cd "$dir" && pwd)"
    else
        DEBIAN_ROOT="$(mktemp -d /var/tmp/tessaro-root.XXXXXX)/root"
        _debian_root_owned=1
    fi
    if [ ! -x "$DEBIAN_ROOT/usr/bin/apt-get" ]; then
        echo "debian-root: making a $suite root in $DEBIAN_ROOT"
        local started=$SECONDS
        debootstrap --variant=minbase "$suite" "$DEBIAN_ROOT" "$DEBIAN_MIRROR" >"$DEBIAN_ROOT.debootstrap.log" 2>&1 || {
            tail -20 "$DEBIAN_ROOT.debootstrap.log" >&2
            return 1
        }
        echo "debian-root: made in $((SECONDS - started)) s"
    fi
    # The host's kernel interfaces, read-only where that is enough; a /dev/shm
    # and a /tmp of the root's own, so that what runs there (a JACK server,
    # for one) neither sees nor leaves anything on the host.
    _debian_root_mount proc -t proc proc
    _debian_root_mount dev --bind /dev
    # Mounts below the bound /dev must not show up in the host's /dev.
    mount --make-private "$DEBIAN_ROOT/dev"
    _debian_root_mount dev/pts -t devpts devpts -o newinstance,ptmxmode=0666
    _debian_root_mount dev/shm -t tmpfs shm -o mode=1777
    _debian_root_mount tmp -t tmpfs tmp -o mode=1777
    cp /etc/resolv.conf "$DEBIAN_ROOT/etc/resolv.conf" 2>/dev/null || true
}

_debian_root_env=(/usr/bin/env -i
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
    HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive)

debian_root_run() {
    chroot "$DEBIAN_ROOT" "${_debian_root_env[@]}" /bin/bash -c "$*"
}

# Like debian_root_run, in the background; DEBIAN_ROOT_PID is the process,
# which becomes the command itself when the command line ends in exec.
debian_root_start() {
    chroot "$DEBIAN_ROOT" "${_debian_root_env[@]}" /bin/bash -c "$*" &
    DEBIAN_ROOT_PID=$!
}

debian_root_copy_source() {
    local target="$DEBIAN_ROOT/$1"
    mkdir -p "$target"
    # Files keep their times, and a file of another checkout may be older than
    # what the build made from this one: the build folder serves one checkout.
    if [ "$(cat "$target.origin" 2>/dev/null)" != "$PWD" ]; then
        rm -rf "$target/build"
        echo "$PWD" >"$target.origin"
    fi
    find "$target" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
    # Unchanged files keep their times, so a kept build folder rebuilds only what changed.
    git ls-files -z --cached --others --exclude-standard \
        | while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done \
        | tar --null -T - -cf - | tar -xf - -C "$target"
}
