#!/usr/bin/env bash
# Configures and builds one flavour: "release" into build/, "asan" into
# build-asan/ (AddressSanitizer + UndefinedBehaviorSanitizer, no benches).
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
shift || true
case "$flavour" in
  release) dir=build; flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  asan) dir=build-asan; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELUMBRA_SANITIZE=ON -DVELUMBRA_BENCH=OFF) ;;
  *) echo "usage: scripts/build.sh release|asan [targets...]" >&2; exit 2 ;;
esac
if [[ ! -f $dir/build.ninja ]]; then
  cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
fi
if (($#)); then
  cmake --build "$dir" --target "$@"
else
  cmake --build "$dir"
fi
