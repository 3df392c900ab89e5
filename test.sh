#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: optimised
# (build/) and under AddressSanitizer + UndefinedBehaviorSanitizer
# (build-asan/); then runs each fuzz target for a few seconds (build-fuzz/).
# Any failure, sanitizer report or fuzzer finding fails the run.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
jobs=$(nproc)

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

for flavour in release asan; do
  echo "== $flavour build" >&2
  scripts/build.sh "$flavour"
  dir=build; [[ $flavour == asan ]] && dir=build-asan
  echo "== $flavour tests" >&2
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
done
echo "== fuzz targets, a few seconds each" >&2
scripts/fuzz.sh 5
echo "== all tests passed (optimised, sanitised and fuzzed)" >&2
