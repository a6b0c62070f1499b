#!/usr/bin/env bash
# Builds oneTBB under ThreadSanitizer into a fixed prefix, so that the
# RFX_TSAN build sees the scheduler's own synchronisation. The library is
# built from Debian's source package of the very version the system's
# libtbb-dev comes from; a prefix that already holds that build is kept.
#
#   scripts/tbb-tsan.sh [PREFIX]    (default /opt/rasterfx/tbb-tsan)
#
# The CMake package it installs is PREFIX/lib/cmake/TBB (pass it as TBB_DIR).
set -euo pipefail

prefix=${1:-/opt/rasterfx/tbb-tsan}
source_list=/etc/apt/sources.list.d/rasterfx-deb-src.sources

version=$(dpkg-query -W -f='${source:Version}' libtbb-dev)
compiler=$(c++ -dumpfullversion 2>/dev/null || echo unknown)
# What a build depends on: the source version, the compiler and the flags.
stamp="onetbb ${version} c++ ${compiler} TBB_SANITIZE=thread RelWithDebInfo"
if [ -f "$prefix/rasterfx-build" ] && [ "$(cat "$prefix/rasterfx-build")" = "$stamp" ]; then
  exit 0
fi
echo "building oneTBB ${version} with ThreadSanitizer into ${prefix}"

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

# Source entries for the archives the system already installs from, with the
# same keys: the deb entries for bookworm, each as a deb-src entry.
if [ ! -f "$source_list" ]; then
  entries=$(
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk -v RS= -v ORS='\n\n' '
        /(^|\n)Types:[^\n]*(^| )deb( |\n|$)/ && /(^|\n)Suites:[^\n]*bookworm/ &&
        !/(^|\n)Enabled: *no/ {
          sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print
        }' "$f"
    done
  )
  if [ -z "$entries" ] && [ -f /etc/apt/sources.list ]; then
    # The one-line format: turn each bookworm deb line into a stanza.
    entries=$(awk '$1 == "deb" && / bookworm/ {
        line = $0; sub(/^deb +/, "", line); opts = ""
        if (line ~ /^\[/) { opts = line; sub(/\].*/, "", opts); sub(/^\[/, "", opts)
                            sub(/^\[[^]]*\] */, "", line) }
        n = split(line, f, / +/)
        printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents:", f[1], f[2]
        for (i = 3; i <= n; i++) printf " %s", f[i]
        printf "\n"
        if (match(opts, /signed-by=[^ ]+/))
          printf "Signed-By: %s\n", substr(opts, RSTART + 10, RLENGTH - 10)
        printf "\n" }' /etc/apt/sources.list)
  fi
  if [ -z "$entries" ]; then
    echo "tbb-tsan: no Debian bookworm entry in the apt sources to take sources from" >&2
    exit 1
  fi
  printf '# Source packages for scripts/tbb-tsan.sh (rasterfx).\n%s\n' "$entries" |
    "${sudo_cmd[@]}" tee "$source_list" >/dev/null
fi

# Build dependencies: only what the library itself needs.
need=(dpkg-dev cmake ninja-build g++)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
"${sudo_cmd[@]}" apt-get update -qq
if ((${#missing[@]})); then
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

work=$(mktemp -d /var/tmp/tbb-tsan.XXXXXX)
trap 'rm -rf "$work"' EXIT
# apt downloads as its own unprivileged user where it may write.
if id _apt >/dev/null 2>&1 && [ "$(id -u)" -eq 0 ]; then chown _apt "$work"; fi
cd "$work"
# apt checks the downloaded files against the signed archive index; any
# mismatch is an error. The unpacked tree has Debian's patches applied.
apt-get source -qq "onetbb=${version}" >source.log 2>&1 || {
  cat source.log >&2
  exit 1
}
src=$(find . -mindepth 1 -maxdepth 1 -type d -name 'onetbb-*' | head -n 1)
[ -n "$src" ] || {
  cat source.log >&2
  echo "tbb-tsan: apt-get source unpacked nothing" >&2
  exit 1
}

cmake -S "$src" -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
  -DTBB_SANITIZE=thread -DTBB_STRICT=OFF \
  -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBBMALLOC_BUILD=OFF -DTBB_CPF=OFF \
  -DTBB4PY_BUILD=OFF -DTBB_ENABLE_IPO=OFF >configure.log 2>&1 || {
  cat configure.log >&2
  exit 1
}
cmake --build build -j 2 >build.log 2>&1 || {
  tail -n 50 build.log >&2
  exit 1
}
"${sudo_cmd[@]}" rm -rf "$prefix"
"${sudo_cmd[@]}" cmake --install build >install.log 2>&1 || {
  cat install.log >&2
  exit 1
}
echo "$stamp" | "${sudo_cmd[@]}" tee "$prefix/rasterfx-build" >/dev/null
echo "oneTBB with ThreadSanitizer: ${prefix}"
