#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzzers with clang, writes the seed corpora and runs each fuzzer for a bounded
# time. Usage: fuzz/run.sh [SECONDS_PER_TARGET]   (default 60)
# Exits non-zero when a fuzzer finds a fault; its input is kept as BUILD/artifacts/<target>-*.
# BUILD is $FERROLUNE_FUZZ_BUILD, by default build-fuzz/ in the source tree (beside build/ and
# build-asan/, so two checkouts never share one); the corpora grow in BUILD/corpus.
set -uo pipefail

seconds=${1:-60}
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${FERROLUNE_FUZZ_BUILD:-$src/build-fuzz}

# clang with the libFuzzer run-time: install it when missing (Debian 12).
fuzzer_links() {
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
    clang++ -x c++ - -fsanitize=fuzzer,address,undefined -o /dev/null >/dev/null 2>&1
}
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
if ! fuzzer_links; then
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get install -y clang libclang-rt-14-dev ||
    { as_root apt-get update && as_root apt-get install -y clang libclang-rt-14-dev; } || exit 1
  fuzzer_links || { echo "run.sh: clang++ -fsanitize=fuzzer does not link" >&2; exit 1; }
fi

CXX=clang++ cmake -S "$src" -B "$build" -DFERROLUNE_FUZZ=ON -DFERROLUNE_BUILD_GUI=OFF \
  -DBUILD_TESTING=OFF -DFERROLUNE_BUILD_BENCH=OFF >/dev/null || exit 1
cmake --build "$build" -j2 --target fuzz_decode fuzz_signon fuzz_scan fuzz_session make_seeds || exit 1

"$build/fuzz/make_seeds" "$build/corpus" || exit 1
mkdir -p "$build/artifacts" "$build/logs"

failed=()
for target in decode signon scan session; do
  case $target in
    decode) max_len=65536 ;;
    signon) max_len=512 ;;
    scan) max_len=1000000 ;;
    session) max_len=2048 ;;
  esac
  log="$build/logs/$target.log"
  "$build/fuzz/fuzz_$target" "$build/corpus/$target" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len="$max_len" \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" >"$log" 2>&1
  status=$?
  stats=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1)
  runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
  secs=$(grep -E '^Done [0-9]+ runs in' "$log" | tail -n 1 | awk '{print $5}')
  corpus=$(find "$build/corpus/$target" -type f | wc -l)
  if [ "$status" -ne 0 ]; then
    failed+=("$target")
    echo "fuzz_$target: FAULT FOUND (exit $status); last lines of $log:"
    tail -n 40 "$log"
  else
    echo "fuzz_$target: ${runs:-?} execs in ${secs:-?} s, corpus $corpus files"
    echo "  $stats"
  fi
done

if [ "${#failed[@]}" -ne 0 ]; then
  echo "run.sh: faults found by: ${failed[*]} (inputs in $build/artifacts)" >&2
  exit 1
fi
echo "run.sh: no faults found"
