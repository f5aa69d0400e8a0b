#!/usr/bin/env bash
# The tests on other systems than this one, each in a fresh Debian root made
# with debootstrap (nothing cached, nothing installed on this machine): the
# .deb installed and removed on Debian 12, then the whole suite on Debian 13's
# Qt 6.8 and RtMidi 6. Needs root. CI runs it after scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
started=$SECONDS
bash scripts/test-install.sh
install_done=$SECONDS
bash scripts/test-current-qt.sh
echo "test-systems: install test $((install_done - started)) s, Qt 6.8 run $((SECONDS - install_done)) s"
