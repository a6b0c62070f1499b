#!/usr/bin/env bash
# Builds the picture-loader fuzz target with clang and runs it for a bounded
# time (seconds, default 60) from the fixtures as seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRFX_SANITIZE=ON -DRFX_FUZZ=ON -DRFX_WINDOW=OFF -DRFX_BENCH=OFF
cmake --build build-fuzz --target load_picture_fuzzer
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
find tests/fixtures -type f -exec cp {} "$corpus/" \;
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
build-fuzz/tests/load_picture_fuzzer "$corpus" -max_total_time="$seconds" -timeout=30 \
  -rss_limit_mb=2560 -max_len=65536 -print_final_stats=1 2>&1 | grep -v -E '^(libpng|TIFF|qt\.)' | tail -n 25
echo "fuzz: $seconds s without a crash"
