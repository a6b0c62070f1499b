#!/usr/bin/env bash
# Builds and runs every test: a normal build, then one under AddressSanitizer
# and UndefinedBehaviorSanitizer, then the effect tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/check-format.sh
jobs=$(nproc)
# Rebuilds on the same machine reuse what was compiled before, also in
# another build folder (scripts/package.sh's).
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# The Python module too, for Debian's own interpreter (numpy is installed for it).
# Release, as the packages are built: they reuse its objects.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DRFX_PYTHON=ON \
  -DPython_EXECUTABLE=/usr/bin/python3 "${launcher[@]}"
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
scripts/simd-levels.sh build
scripts/consumer.sh build
# The Debian packages: made, checked with lintian, installed, run and removed.
scripts/package.sh build-deb

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
# Qt's per-thread data in a dlopen-ed Qt is out of LeakSanitizer's sight.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRFX_SANITIZE=ON -DRFX_BENCH=OFF \
  "${launcher[@]}"
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# The effects' row bands and the codecs' parallel encoders on the shared pool
# under ThreadSanitizer, against a
# oneTBB built with it (built once per machine into a fixed prefix).
tbb_tsan=/opt/rasterfx/tbb-tsan
scripts/tbb-tsan.sh "$tbb_tsan"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
tsan_tests=(core_test catalogue_test color_test blur_test tones_test distortion_test waves_test
  edges_test blend_test metallic_test other_test codec_test api_test)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRFX_TSAN=ON \
  -DRFX_TBB_TSAN_PREFIX="$tbb_tsan" -DRFX_BENCH=OFF -DRFX_WINDOW=OFF "${launcher[@]}"
cmake --build build-tsan -j "$jobs" --target "${tsan_tests[@]}"
labels=$(IFS='|' && echo "${tsan_tests[*]}")
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L "^(${labels})\$"

# Every parser we own or take from a library against arbitrary bytes, 150 s in all.
scripts/fuzz.sh 150
