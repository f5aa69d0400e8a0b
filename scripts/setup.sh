#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages the editor needs to build, run and test,
# when they are missing. Safe to run again; never asks a question.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev qt6-declarative-dev qt6-declarative-dev-tools qt6-svg-dev qt6-qpa-plugins
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
    qml6-module-qtquick-dialogs qml6-module-qtquick-templates qml6-module-qtquick-window
    qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript qml6-module-qttest
    # The toolkit's own file dialog (import and export of scripts) lists folders with it.
    qml6-module-qt-labs-folderlistmodel
    # jackd2 also ships jack_wait, jack_lsp, jack_connect and jack_midi_dump,
    # which the JACK link test runs.
    librtmidi-dev libjack-jackd2-dev jackd2
    xvfb xauth
    # The fuzz targets are built with clang and its libFuzzer runtime.
    clang libclang-rt-dev
    # Packaging and its checks: the .deb's dependencies, the desktop entry and
    # the AppStream file, and the Debian roots of the install and Qt 6.8 tests.
    dpkg-dev file desktop-file-utils appstream man-db debootstrap
)
# Packages that only some releases have: from Debian 13 on, the SVG image
# plugin is a package of its own, without which no icon decodes, and so are
# the JACK tools (jack_wait, jack_lsp, ...) that jackd2 used to bring.
OPTIONAL_PACKAGES=(qt6-svg-plugins jack-example-tools)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive

# A fresh system (a new Debian root, for one) has no package lists yet, and
# without them no optional package would be found.
if ! compgen -G "/var/lib/apt/lists/*_Packages*" >/dev/null; then
    $SUDO apt-get update -q
fi
for package in "${OPTIONAL_PACKAGES[@]}"; do
    if apt-cache show "$package" >/dev/null 2>&1; then
        PACKAGES+=("$package")
    fi
done

missing=()
for package in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
# jackd2 asks whether to enable realtime priority; the default answer is fine.
echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections 2>/dev/null || true
$SUDO apt-get update -q
# libjack-jackd2-dev is named explicitly: apt would otherwise pick libjack-dev,
# which conflicts with jackd2 and takes librtmidi-dev away with it.
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
