#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Wall time of `ferrolune-cli scan` on a 1 MB flasher, measured as a whole process. `cat` of
# the same file runs in turns with it as the yardstick: reading the file once and starting a
# small program, and nothing else.
#
#   bench/cli_scan.sh [FERROLUNE_CLI [RUN_ALTERNATELY]]
#       defaults: build/cli/ferrolune-cli and build/bench/run_alternately beside this script
#   RUNS=500 bench/cli_scan.sh ...        more runs (default 300)
#
# The goal is a ratio, never an absolute time: the median wall time of `scan` at most
# RATIO_GOAL (default 1.3) times that of `cat` on the same file in the same session. Exit
# status 0 when the ratio goal is met, 1 when it is missed, 2 when a tool is missing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cli=$(realpath -m "${1:-${FERROLUNE_CLI:-$here/../build/cli/ferrolune-cli}}")
runner=$(realpath -m "${2:-$here/../build/bench/run_alternately}")
runs=${RUNS:-300}
ratio_goal=${RATIO_GOAL:-1.3}

source "$here/bench_common.sh"
need_programs cli_scan.sh "$cli" "$runner"

make_work_in_memory
if ! make_bench_image "$work/image.rom" 0x5c0 "$cli"; then
  echo "cli_scan.sh: the benchmark image is not accepted" >&2
  exit 2
fi

# A flasher as the scan meets one: 1,000,000 bytes of program code (the command-line tool's
# own, which holds no marked image) with a marked image at 0x20000.
flasher=$work/flasher.exe
head -c 1000000 "$cli" >"$flasher"
dd if="$work/image.rom" of="$flasher" bs=1 seek=$((0x20000)) conv=notrunc status=none
printf 'VIDEO' | dd of="$flasher" bs=1 seek=$((0x20000 + 14)) conv=notrunc status=none
if [[ $("$cli" scan --json-lines "$flasher" | grep -c '"offset":131072') != 1 ]]; then
  echo "cli_scan.sh: the benchmark flasher is not scanned as made" >&2
  exit 2
fi

# In turns, so that a machine speeding up or slowing down weighs on both alike.
times=$(median_micros "$runs" 20 -- "$cli" scan "$flasher" -- cat "$flasher") || exit 2
cli_ms=$(awk 'NR == 1 { printf "%.3f", $1 / 1000 }' <<<"$times")
cat_ms=$(awk 'NR == 2 { printf "%.3f", $1 / 1000 }' <<<"$times")
ratio=$(awk -v a="$cli_ms" -v b="$cat_ms" 'BEGIN { printf "%.2f", a / b }')
verdict=$(awk -v r="$ratio" -v g="$ratio_goal" 'BEGIN { print (r <= g) ? "met" : "MISSED" }')

echo "ferrolune-cli scan of a 1 MB flasher, $runs runs ($("$cli" --version))"
printf '  median wall time      %8s ms   cat: %s ms   ratio %s (goal <= %s: %s)\n' \
  "$cli_ms" "$cat_ms" "$ratio" "$ratio_goal" "$verdict"

[[ $verdict == met ]]
