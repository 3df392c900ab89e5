#!/usr/bin/env bash
# What the programs load at start: neither Highway's library (the programs
# carry their own dispatch functions) nor the metafile libraries, which only
# the drawing helper loads, when a metafile is opened. The command line is
# checked with everything it loads; the window with what it names itself
# (Qt brings glib of its own).
# Usage: check_program_libraries.sh CLI WINDOW HELPER
set -euo pipefail
cli=$1 window=$2 helper=$3
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }

startup='^lib(hwy|emf2svg|wmf|rsvg|cairo|pango|glib|gobject)'
for program in "$window" "$cli"; do
  bad=$(needed "$program" | grep -E "$startup" || true)
  [[ -z $bad ]] || fail "$program names $bad"
done
loaded=$(ldd "$cli" | awk '{print $1}' | grep -E "$startup" || true)
[[ -z $loaded ]] || fail "$cli loads $(echo $loaded)"

for lib in libemf2svg libwmf librsvg; do
  needed "$helper" | grep -q "^$lib" || fail "$helper does not name $lib"
done
needed "$helper" | grep -q '^libhwy' && fail "$helper names libhwy"

((failed == 0)) || exit 1
echo "ok: the programs start without Highway's and the metafile libraries"
