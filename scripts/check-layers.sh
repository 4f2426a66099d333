#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a source file includes from a layer it may not use. The layers, bottom up:
#   os      POSIX files and physical memory          may include: os
#   core    image rules and shared file sequences    may include: core, os
#   engine  the run-time engine on Qt                may include: engine, core, os
#   app     the program on the engine                may include: app, engine, core, os
#   cli     the command-line tool                    may include: cli, core, os
# Tests, benchmarks and fuzzers sit above all of them.
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A allowed=(
  [os]="os"
  [core]="core os"
  [engine]="engine core os"
  [app]="app engine core os"
  [cli]="cli core os"
)
status=0
for layer in "${!allowed[@]}"; do
  while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$line")
    if [[ " ${allowed[$layer]} " != *" $target "* ]]; then
      echo "layer check: $file includes from $target/, which $layer/ may not use" >&2
      status=1
    fi
  done < <(grep -HE '^\s*#\s*include "[^/"]+/' "$layer"/*.cpp "$layer"/*.h 2>/dev/null || true)
  # Qt stays in the engine and the program above it.
  if [[ $layer == os || $layer == core || $layer == cli ]]; then
    if grep -lE '^\s*#\s*include <Q' "$layer"/*.cpp "$layer"/*.h 2>/dev/null; then
      echo "layer check: the files above include Qt, which $layer/ may not use" >&2
      status=1
    fi
  fi
done
[ $status -eq 0 ] && echo "layer check: every include points down"
exit $status
