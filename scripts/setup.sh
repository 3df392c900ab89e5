#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and benchmarks with.
# Idempotent: when everything is present it returns after one dpkg-query.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev qt6-translations-l10n
  libhwy-dev
  libturbojpeg0-dev libjpeg62-turbo-dev
  libpng-dev zlib1g-dev libdeflate-dev
  libgif-dev
  libleptonica-dev
  libtiff-dev
  libemf2svg-dev librsvg2-dev libwmf-dev fonts-urw-base35
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-wqy-microhei
  xvfb xauth
  pngcheck
  time libjpeg-turbo-progs
  parallel
  imagemagick python3-opencv python3-numpy
  clang libfuzzer-14-dev
  desktop-file-utils appstream librsvg2-bin dpkg-dev file
)

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "setup: installing ${missing[*]}" >&2
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
