#!/usr/bin/env bash
# Builds the Debian package of Velumbra from the optimised build (build/)
# with CPack and prints its path: build/package/velumbra_VERSION_ARCH.deb.
# Install it with   sudo apt install ./build/package/velumbra_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release >&2
rm -f build/package/*.deb
cpack --config build/CPackConfig.cmake -B build/package -G DEB >&2
ls "$PWD"/build/package/*.deb
