#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `ferrolune-cli info --json` over many files in one process: wall time against reading the
# same files, and peak memory as the count grows.
#
#   bench/cli_info_many.sh [FERROLUNE_CLI [READ_FILES [RUN_ALTERNATELY]]]
#       defaults: build/cli/ferrolune-cli, build/bench/read_files and
#       build/bench/run_alternately beside this script
#   FILES=1000 RUNS=30 bench/cli_info_many.sh ...
#
# The yardstick is read_files (bench/tools/read_files.cpp): open, read to the end, close,
# for each file, and nothing else. The goals are a ratio, never an absolute time: the median
# wall time of `info --json` over FILES copies of a realistic 64 KiB image (PCI data
# structure at 0x5C0) at most RATIO_GOAL (default 1.3) times the yardstick's; and peak
# resident memory over 10,000 files at most RSS_GOAL_KIB (default 4096), shown beside the
# peak over one file. Exit status 0 when both are met, 1 when one is missed, 2 when a tool
# is missing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cli=$(realpath -m "${1:-${FERROLUNE_CLI:-$here/../build/cli/ferrolune-cli}}")
reader=$(realpath -m "${2:-$here/../build/bench/read_files}")
runner=$(realpath -m "${3:-$here/../build/bench/run_alternately}")
files=${FILES:-3000}
runs=${RUNS:-30}
ratio_goal=${RATIO_GOAL:-1.3}
rss_goal=${RSS_GOAL_KIB:-4096}

source "$here/bench_common.sh"
need_programs cli_info_many.sh "$cli" "$reader" "$runner"

make_work_in_memory
if ! make_bench_image "$work/real.rom" 0x5c0 "$cli"; then
  echo "cli_info_many.sh: the benchmark image is not accepted" >&2
  exit 2
fi

# Copies for the time (each file its own pages, as in a collection), links for the memory
# (10,000 copies would be 640 MiB; what a file holds does not change what is kept of it).
mkdir "$work/copies" "$work/links"
for ((i = 1; i <= files; i++)); do cp "$work/real.rom" "$work/copies/$i.rom"; done
for ((i = 1; i <= 10000; i++)); do ln "$work/real.rom" "$work/links/$i.rom"; done
cd "$work/copies"
list=$(printf '%s.rom ' $(seq "$files"))

# In turns: a machine speeding up or slowing down during the session weighs on both alike.
# shellcheck disable=SC2086 # the list is meant to split into file names
times=$(median_micros "$runs" 3 -- "$cli" info --json $list -- "$reader" $list) || exit 2
cli_ms=$(awk 'NR == 1 { printf "%.3f", $1 / 1000 }' <<<"$times")
read_ms=$(awk 'NR == 2 { printf "%.3f", $1 / 1000 }' <<<"$times")
ratio=$(awk -v a="$cli_ms" -v b="$read_ms" 'BEGIN { printf "%.2f", a / b }')
time_verdict=$(awk -v r="$ratio" -v g="$ratio_goal" 'BEGIN { print (r <= g) ? "met" : "MISSED" }')

peak_kib() {  # the largest of five runs
  local peak=0 kib
  for _ in 1 2 3 4 5; do
    kib=$(/usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }')
    ((kib > peak)) && peak=$kib
  done
  echo "$peak"
}
cd "$work/links"
one_kib=$(peak_kib "$cli" info --json 1.rom)
many_kib=$(peak_kib "$cli" info --json $(printf '%s.rom ' $(seq 10000)))
rss_verdict=$( ((many_kib <= rss_goal)) && echo met || echo MISSED)

echo "ferrolune-cli info --json over $files files, $runs runs ($("$cli" --version))"
printf '  median wall time      %8s ms   read_files: %s ms   ratio %s (goal <= %s: %s)\n' \
  "$cli_ms" "$read_ms" "$ratio" "$ratio_goal" "$time_verdict"
printf '  peak resident memory  %8s KiB over 10,000 files, %s KiB over one (goal <= %s: %s)\n' \
  "$many_kib" "$one_kib" "$rss_goal" "$rss_verdict"

[[ $time_verdict == met && $rss_verdict == met ]]
