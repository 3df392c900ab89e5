#!/usr/bin/env bash
# The package works without being installed: extracted into a temporary
# folder, its command line reports the version and whitens a small generated
# scan, its window starts (offscreen) and closes, and its desktop entry,
# metainfo and icons pass AppStream's check of an installed tree.
# Usage: check_deb_runs.sh PACKAGE_DIR VERSION
set -euo pipefail
dir=$1 version=$2
deb=$(echo "$dir"/*.deb)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb --extract "$deb" "$work/root"
cli=$work/root/usr/bin/velumbra-cli
window=$work/root/usr/bin/velumbra
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

got=$("$cli" --version)
[[ $got == "velumbra-cli $version" ]] || fail "--version printed '$got'"

# An 8 x 8 24-bit BMP, bottom-up rows of blue-green-red bytes: yellowed paper
# with a 4 x 4 square of dark ink at columns and rows 2 to 5.
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
{
  printf "BM$(le32 246)$(le32 0)$(le32 54)"
  printf "$(le32 40)$(le32 8)$(le32 8)\\x01\\x00\\x18\\x00$(le32 0)$(le32 192)$(le32 2835)$(le32 2835)$(le32 0)$(le32 0)"
  for y in {0..7}; do
    for x in {0..7}; do
      if ((x >= 2 && x <= 5 && y >= 2 && y <= 5)); then printf '\x20\x20\x20'; else printf '\xb0\xd8\xe8'; fi
    done
  done
} >"$work/scan.bmp"

pixel() { od -An -tx1 -j "$((54 + $2 * 24 + $3 * 3))" -N3 "$1" | tr -d ' \n'; }
if (cd "$work" && "$cli" process scan.bmp -o out -x 1 -y 1 -q); then
  out=$work/out/scan.bmp
  if [[ ! -f $out ]]; then
    fail "process wrote no out/scan.bmp"
  else
    [[ $(pixel "$out" 0 0) == ffffff ]] || fail "paper pixel is $(pixel "$out" 0 0), not white"
    [[ $(pixel "$out" 3 3) == 0000ff ]] || fail "ink pixel is $(pixel "$out" 3 3), not red"
  fi
else
  fail "velumbra-cli process exited with $?"
fi

# A 32 x 32 placeable WMF, a red square on nothing: drawn by the helper the
# package installs in /usr/libexec/velumbra.
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
record() { printf "$(le32 $1)$(le16 $2)"; shift 2; for w; do printf "$(le16 $w)"; done; }
{
  printf "$(le32 $((0x9AC6CDD7)))$(le16 0)$(le16 0)$(le16 0)$(le16 32)$(le16 32)$(le16 96)$(le32 0)"
  printf "$(le16 $((0xCDD7 ^ 0x9AC6 ^ 32 ^ 32 ^ 96)))"
  printf "$(le16 1)$(le16 9)$(le16 $((0x300)))$(le32 40)$(le16 1)$(le32 7)$(le16 0)"
  record 5 $((0x20B)) 0 0
  record 5 $((0x20C)) 32 32
  record 7 $((0x2FC)) 0 255 0 0
  record 4 $((0x12D)) 0
  record 7 $((0x41B)) 28 28 4 4
  record 3 0
} >"$work/stamp.wmf"
if (cd "$work" && "$cli" process stamp.wmf -o wmf-out -q); then
  [[ -s $work/wmf-out/stamp.bmp ]] || fail "process wrote no wmf-out/stamp.bmp"
else
  fail "velumbra-cli process of a WMF exited with $?"
fi

# Without its drawing helper a metafile fails with a message naming the
# helper, and the other formats still load.
rm "$work/root/usr/libexec/velumbra/velumbra-metafile"
if (cd "$work" && "$cli" process stamp.wmf -o wmf-missing -q 2>"$work/missing.log"); then
  fail "a WMF loaded without the helper"
else
  grep -q velumbra-metafile "$work/missing.log" || fail "no word of the missing helper: $(cat "$work/missing.log")"
fi
(cd "$work" && "$cli" process scan.bmp -o bmp-without-helper -x 1 -y 1 -q) ||
  fail "a BMP did not load without the metafile helper"

# The window, with its settings, lock and output folder kept in the folder.
mkdir -m 700 "$work/run" "$work/config"
shown=$(cd "$work" && env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/run" \
  XDG_CONFIG_HOME="$work/config" VELUMBRA_TEST_QUIT_AFTER_MS=300 \
  timeout 120 "$window" 2>"$work/window.log") || fail "the window exited with $?"
grep -qx 'velumbra: window shown' <<<"$shown" || { fail "the window did not show"; cat "$work/window.log" >&2; }

desktop-file-validate "$work"/root/usr/share/applications/*.desktop || fail "desktop-file-validate"
appstreamcli validate-tree --no-net "$work/root" || fail "appstreamcli validate-tree"

((failed == 0)) || exit 1
echo "ok: $deb runs from an extracted copy"
