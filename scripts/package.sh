#!/usr/bin/env bash
# Makes the Debian packages (packaging/CMakeLists.txt) in BUILD_DIR, checks
# them with lintian (failing on errors), installs them, runs what they
# installed from outside the source tree, and removes them again.
#   scripts/package.sh [BUILD_DIR]   (default build-deb; needs root or sudo)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
build=$(realpath -m "${1:-build-deb}")
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
launcher=()
if command -v ccache >/dev/null; then
  # The same objects as the test build's: only the paths the packages'
  # programs look in differ.
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DRFX_PYTHON=ON -DPython_EXECUTABLE=/usr/bin/python3 -DRFX_TESTS=OFF -DRFX_BENCH=OFF \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB) >/dev/null
debs=("$build"/rasterfx_*.deb "$build"/python3-rasterfx_*.deb "$build"/librasterfx*.deb)
ls -l "${debs[@]}"
lintian --fail-on error "${debs[@]}" 2>&1 |
  sed 's/^/lintian: /' || {
  echo "lintian found errors" >&2
  exit 1
}

packages=(rasterfx python3-rasterfx librasterfx0 librasterfx-dev)
work=$(mktemp -d)
remove() {
  local installed
  installed=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null |
    awk '$1 !~ /^.n/ { print $2 }' || true)
  if [ -n "$installed" ]; then
    # shellcheck disable=SC2086 # one word a package
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get purge -y -qq $installed >/dev/null
  fi
}
trap 'remove; rm -rf "$work"' EXIT
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${debs[@]}" >/dev/null

# From a folder of its own, so that nothing of the source or build tree is found.
cd "$work"
export QT_QPA_PLATFORM=offscreen
test "$(/usr/bin/rasterfx-cli list | wc -l)" -eq 76
fixtures=$src/tests/fixtures
/usr/bin/rasterfx-cli apply "$fixtures/jpeg-baseline.jpg" out.png -e Brightness=300 --quiet
# Through the Qt codecs' module, and the newer formats' module both ways.
/usr/bin/rasterfx-cli apply "$fixtures/ico-two-sizes.ico" ico.png -e Relief --quiet
/usr/bin/rasterfx-cli apply out.png out.jxl -e Twirl=50 --quiet
/usr/bin/rasterfx-cli apply out.jxl jxl.bmp -e Mosaic=8 --quiet
# A metafile, when the recommended converter is there.
if command -v emf2svg-conv >/dev/null; then
  /usr/bin/rasterfx-cli apply "$fixtures/emf-rectangles.emf" emf.png -e "Invertion Adjust=128" --quiet
fi
test -s "/usr/share/man/man1/rasterfx-cli.1.gz" && test -s /usr/share/applications/rasterfx.desktop

/usr/bin/python3 -c "
import rasterfx
assert len(rasterfx.effects()) == 76
picture = rasterfx.load('$fixtures/ico-two-sizes.ico')
rasterfx.save(rasterfx.apply(picture, 'Twirl', 50), 'py.jxl')
print('python3-rasterfx:', rasterfx.__file__)"

# The C++ library as a program of someone else's finds it: CMake and pkg-config.
cmake -S "$src/examples/consumer" -B consumer -G Ninja >/dev/null
cmake --build consumer >/dev/null
consumer/consumer >/dev/null
# shellcheck disable=SC2046 # the flags are words of their own
g++ -std=c++20 "$src/examples/consumer/main.cpp" -o consumer-pc $(pkg-config --cflags --libs rasterfx)
./consumer-pc >/dev/null

# Removed, they leave nothing behind (the module's bytecode included).
remove
for left in /usr/lib/python3/dist-packages/rasterfx /usr/lib/*/rasterfx /usr/include/rasterfx; do
  if [ -e "$left" ]; then
    echo "left after removing the packages: $left" >&2
    exit 1
  fi
done
echo "packages: built, without lintian errors, installed, run and removed"
