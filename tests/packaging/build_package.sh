#!/usr/bin/env bash
# Builds the Debian package from an already built tree into a fresh folder,
# for the package tests (a CTest fixture).
# Usage: build_package.sh CPACK BUILD_DIR PACKAGE_DIR
set -euo pipefail
cpack=$1 build=$2 out=$3
rm -rf "$out"
"$cpack" --config "$build/CPackConfig.cmake" -B "$out" -G DEB >"$out.log" 2>&1 || {
  cat "$out.log" >&2
  exit 1
}
debs=("$out"/*.deb)
if [[ ${#debs[@]} -ne 1 || ! -f ${debs[0]} ]]; then
  echo "FAIL: cpack made no single .deb in $out" >&2
  cat "$out.log" >&2
  exit 1
fi
echo "built ${debs[0]}"
