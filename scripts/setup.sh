#!/usr/bin/env bash
# Installs the Debian 12 packages rasterfx needs, when any is missing
# (dpkg-dev: scripts/tbb-tsan.sh unpacks a source package, and cpack finds
# the packages' dependencies with dpkg-shlibdeps; lintian checks them).
set -euo pipefail
packages=(
  cmake ninja-build g++ clang clang-format libclang-rt-14-dev
  qt6-base-dev qt6-image-formats-plugins qt6-svg-dev libqt6svg6
  libgtest-dev libbenchmark-dev libtbb-dev libsleef-dev ccache dpkg-dev
  xvfb xauth imagemagick xdotool
  fonts-dejavu-core fonts-urw-base35
  libwmf-bin emf2svg lintian
  libjpeg62-turbo-dev libspng-dev zlib1g-dev libdeflate-dev libwebp-dev libgif-dev libtiff-dev
  libheif-dev libavif-dev libjxl-dev liblcms2-dev pkg-config
  groff-base bash-completion zsh
  pybind11-dev python3-dev python3-numpy python3-pytest python3-dask python3-distributed
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
