#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Formats every C++ file of the tree with clang-format and the tree's .clang-format.
#   bash scripts/format.sh           rewrite the files in place
#   bash scripts/format.sh --check   change nothing; fail and list the files that differ
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=${CLANG_FORMAT:-clang-format}
if ! command -v "$formatter" >/dev/null; then
  echo "format: $formatter is not installed (apt-get install clang-format)" >&2
  exit 2
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -name '*.cpp' -o -name '*.h')
if [ "${1:-}" = --check ]; then
  status=0
  for f in "${files[@]}"; do
    if ! "$formatter" --dry-run --Werror "$f" >/dev/null 2>&1; then
      echo "format: $f is not formatted (bash scripts/format.sh)" >&2
      status=1
    fi
  done
  [ $status -eq 0 ] && echo "format: every file follows .clang-format"
  exit $status
fi
"$formatter" -i "${files[@]}"
