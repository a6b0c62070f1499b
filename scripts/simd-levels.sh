#!/usr/bin/env bash
# The effects at every vector level this processor has (RASTERFX_SIMD), and
# once with the C library held to its SSE2 code: the core tests, the effect
# and reference tests of the families with vector code, and every catalogue
# row at every slider position (rasterfx-dump), whose hashes must equal those
# of the level chosen by itself.
#   scripts/simd-levels.sh [BUILD_DIR]   (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=$(nproc)
labels='^(core_test|blur_test|distortion_test)$'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/rasterfx-dump" >"$work/chosen.tsv"

run_at() {
  local name=$1
  shift
  echo "== $name"
  env "$@" ctest --test-dir "$build" --output-on-failure -j "$jobs" -L "$labels" >"$work/ctest.log" ||
    { cat "$work/ctest.log"; exit 1; }
  tail -n 1 "$work/ctest.log"
  env "$@" "$build/bench/rasterfx-dump" >"$work/$name.tsv"
  if ! cmp -s "$work/chosen.tsv" "$work/$name.tsv"; then
    echo "$name: other bytes than the level chosen by itself:" >&2
    diff "$work/chosen.tsv" "$work/$name.tsv" | head -20 >&2
    exit 1
  fi
}

levels=(scalar sse2)
grep -qw avx2 /proc/cpuinfo && levels+=(avx2)
grep -qw avx512f /proc/cpuinfo && levels+=(avx512)
for level in "${levels[@]}"; do run_at "$level" RASTERFX_SIMD="$level"; done
run_at libc-sse2 GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA
