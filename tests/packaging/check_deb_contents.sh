#!/usr/bin/env bash
# The package's control fields and contents list: each installed file is
# there, the programs executable, everything owned by root.
# Usage: check_deb_contents.sh PACKAGE_DIR VERSION FILE...   (FILE: /usr/...)
set -euo pipefail
dir=$1 version=$2
shift 2
deb=$(echo "$dir"/*.deb)
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == velumbra ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', not $version"
[[ $(field Section) == graphics ]] || fail "Section is '$(field Section)'"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
[[ -n $(field Description) ]] || fail "no Description"
# Depends comes from dpkg-shlibdeps: the C library and Qt's widgets at least,
# and the metafile helper's librsvg.
depends=$(field Depends)
for lib in libc6 libqt6widgets6 libpng16-16 librsvg2-2; do
  grep -qE "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

# "-rwxr-xr-x root/root  123 2026-01-01 00:00 ./usr/bin/velumbra"
listing=$(dpkg-deb --contents "$deb")
for file in "$@"; do
  line=$(awk -v f=".$file" '$6 == f' <<<"$listing")
  if [[ -z $line ]]; then
    fail "$file is not in the package"
    continue
  fi
  read -r mode owner _ <<<"$line"
  [[ $owner == root/root ]] || fail "$file is owned by $owner"
  case $file in
    /usr/bin/* | /usr/libexec/*) [[ $mode == -rwxr-xr-x ]] || fail "$file has mode $mode" ;;
    *) [[ $mode == -rw-r--r-- ]] || fail "$file has mode $mode" ;;
  esac
done
((failed == 0)) || { echo "$listing" >&2; exit 1; }
echo "ok: $# files in $deb"
