#!/usr/bin/env bash
# The manual page renders without a warning and holds every command and
# option that the program's --help names, and the program's version.
# Usage: check_man_page.sh PAGE.1.gz PROGRAM
set -euo pipefail
page=$1 program=$2

warnings=$(mktemp)
trap 'rm -f "$warnings"' EXIT
# C locale: groff writes plain ASCII hyphens that grep can match.
text=$(LC_ALL=C MANWIDTH=80 man --warnings=w -l "$page" 2>"$warnings")
if [[ -s $warnings ]]; then
  echo "FAIL: groff warns on $page:" >&2
  cat "$warnings" >&2
  exit 1
fi

missing=0
version=$("$program" --version)
grep -qF -- "$version" <<<"$text" || { echo "FAIL: no '$version' in the page" >&2; missing=1; }
# Options as --help spells them (-x, --fuzz), and each command's name.
mapfile -t words < <("$program" --help |
  grep -oE -- '(^|[][ ,|])--?[A-Za-z][A-Za-z-]*' | sed -E 's/^[][ ,|]//' | sort -u)
mapfile -t -O ${#words[@]} words < <("$program" --help | sed -nE 's/^  [^ ]+ ([a-z]+) .*/\1/p')
for word in "${words[@]}"; do
  if ! grep -qE -- "(^|[][ ,|])${word}([] ,|]|\$)" <<<"$text"; then
    echo "FAIL: '$word' of --help is not in the page" >&2
    missing=1
  fi
done
((missing == 0)) || exit 1
echo "ok: ${#words[@]} commands and options of --help in the page"
