#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, coverage on the project's own code) and runs
# each one from its seed corpus in tests/fuzz/corpus/<target>/.
#
#   scripts/fuzz.sh [BUDGET]         the CI run: BUDGET seconds (default 60)
#                                    shared among the targets
#   scripts/fuzz.sh --long SECONDS   SECONDS for each target, for local runs
#   scripts/fuzz.sh --long SECONDS TARGET...   only the targets named
#
# New inputs collect in build-fuzz/corpus/<target>/ (kept between runs);
# a crash, a hang or a sanitizer report leaves its input in
# build-fuzz/findings/ and makes the script fail. Each finding becomes a
# file in tests/fixtures/bad/ and a test case.
set -euo pipefail
cd "$(dirname "$0")/.."

# Target and its share of the CI budget, in percent.
targets=(tga:6 bmp:6 tiff:6 tiff_metadata:4 svg:10 load_picture:8 metafile:6 cli_args:6
  jpeg:7 png:7 webp:7 gif:7 libtiff:7 heif:4 avif:4 jxl:5)
long=0
budget=60
if [ "${1:-}" = "--long" ]; then
  long=1
  budget=${2:?"--long needs the seconds for each target"}
  shift 2
  if (($#)); then
    targets=()
    for t in "$@"; do targets+=("$t:100"); done
  fi
elif (($#)); then
  budget=$1
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "${launcher[@]}" -DRFX_SANITIZE=ON -DRFX_FUZZ=ON -DRFX_WINDOW=OFF -DRFX_BENCH=OFF >/dev/null
# Only the targets whose source is here.
present=()
for t in "${targets[@]}"; do [ -f "tests/fuzz/${t%%:*}_fuzzer.cpp" ] && present+=("$t"); done
targets=("${present[@]}")
names=()
for t in "${targets[@]}"; do names+=("${t%%:*}_fuzzer"); done
cmake --build build-fuzz -j "${RFX_JOBS:-2}" --target "${names[@]}"

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
mkdir -p build-fuzz/findings
failed=()
summary=()
for t in "${targets[@]}"; do
  name=${t%%:*}
  share=${t##*:}
  seconds=$budget
  ((long)) || seconds=$((budget * share / 100))
  ((seconds > 0)) || seconds=1
  corpus=build-fuzz/corpus/$name
  mkdir -p "$corpus"
  # An input that takes more than a second, or 2 GB, is a finding: no file
  # of this size has a reason to cost that much.
  options=(-max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 -max_len=65536
    -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$name-")
  [ -f "tests/fuzz/dict/$name.dict" ] && options+=(-dict="tests/fuzz/dict/$name.dict")
  log=build-fuzz/$name.log
  echo "fuzz: $name for $seconds s"
  status=0
  "build-fuzz/tests/${name}_fuzzer" "${options[@]}" "$corpus" "tests/fuzz/corpus/$name" \
    >"$log" 2>&1 || status=$?
  # The last status line: "#runs DONE cov: N ft: N corp: N/size ..."
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  execs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}' || true)
  summary+=("$(printf '%-14s %s (%s inputs)' "$name" "$(echo "$last" | grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' || echo '?')" "${execs:-?}")")
  if ((status != 0)); then
    failed+=("$name")
    grep -E -A 30 'ERROR|runtime error|deadly signal|Test unit written' "$log" | head -n 60 || tail -n 40 "$log"
  fi
done
echo "fuzz coverage:"
printf '  %s\n' "${summary[@]}"
if ((${#failed[@]})); then
  echo "fuzz: findings in ${failed[*]} (inputs in build-fuzz/findings/, logs in build-fuzz/*.log)" >&2
  exit 1
fi
echo "fuzz: no findings"
