#!/usr/bin/env bash
# The C++ library as another program meets it: a build tree installed to a
# scratch prefix, then examples/consumer built against it with its CMake
# package and once with pkg-config, and run.
#   scripts/consumer.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

cmake -S examples/consumer -B "$prefix/consumer-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$prefix/consumer-build" >/dev/null
"$prefix/consumer-build/consumer" >/dev/null

export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name rasterfx.pc)")
libdir=$(pkg-config --variable=libdir rasterfx)
# shellcheck disable=SC2046 # the flags are words of their own
g++ -std=c++20 examples/consumer/main.cpp -o "$prefix/consumer-pc" \
  $(pkg-config --cflags --libs rasterfx) -Wl,-rpath,"$libdir"
"$prefix/consumer-pc" >/dev/null
echo "consumer: built and run with the CMake package and with pkg-config"
