#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Wall time and peak memory of `ferrolune-cli info` on a 64 KiB image, measured as a whole
# process. `cmp FILE FILE` runs in turns with it as a yardstick: it shows what starting any
# small program costs on this machine at this moment.
#
#   bench/cli_info.sh [FERROLUNE_CLI [RUN_ALTERNATELY]]
#       defaults: build/cli/ferrolune-cli and build/bench/run_alternately beside this script
#   RUNS=500 bench/cli_info.sh ...        more runs (default 300)
#
# The goal is a ratio, never an absolute time: the median wall time of `info` at most 1.7
# times that of `cmp` on the same file in the same session (RATIO_GOAL, default 1.7; both
# programs linked against the shared C library, and `info` against the C++ one too). Peak resident
# memory is shown beside cmp's. Exit status 0 when the ratio goal is met, 1 when it is
# missed, 2 when a tool is missing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cli=${1:-${FERROLUNE_CLI:-$here/../build/cli/ferrolune-cli}}
runner=${2:-$here/../build/bench/run_alternately}
runs=${RUNS:-300}
ratio_goal=${RATIO_GOAL:-1.7}

source "$here/bench_common.sh"
need_programs cli_info.sh "$cli" "$runner"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
image=$work/rom64.bin

# The image laid out for the longest decode: the PCI data structure near its end.
if ! make_bench_image "$image" 0xfe00 "$cli"; then
  echo "cli_info.sh: the benchmark image is not accepted" >&2
  exit 2
fi

# Wall time: no shell in between, so only the programs themselves are timed, in turns so
# that a machine speeding up or slowing down during the session weighs on both alike.
times=$(median_micros "$runs" 20 -- "$cli" info "$image" -- cmp "$image" "$image") || exit 2
cli_ms=$(awk 'NR == 1 { printf "%.3f", $1 / 1000 }' <<<"$times")
cmp_ms=$(awk 'NR == 2 { printf "%.3f", $1 / 1000 }' <<<"$times")

# Peak resident memory: the largest of several runs.
peak_kib() {
  local peak=0 kib
  for _ in $(seq 15); do
    kib=$(/usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }')
    ((kib > peak)) && peak=$kib
  done
  echo "$peak"
}
cli_kib=$(peak_kib "$cli" info "$image")
cmp_kib=$(peak_kib cmp "$image" "$image")

ratio=$(awk -v a="$cli_ms" -v b="$cmp_ms" 'BEGIN { printf "%.2f", a / b }')
verdict=$(awk -v r="$ratio" -v g="$ratio_goal" 'BEGIN { print (r <= g) ? "met" : "MISSED" }')

echo "ferrolune-cli info on a 64 KiB image, $runs runs ($("$cli" --version))"
printf '  median wall time      %8s ms   cmp: %s ms   ratio %s (goal <= %s: %s)\n' \
  "$cli_ms" "$cmp_ms" "$ratio" "$ratio_goal" "$verdict"
printf '  peak resident memory  %8s KiB  cmp: %s KiB\n' "$cli_kib" "$cmp_kib"

[[ $verdict == met ]]
