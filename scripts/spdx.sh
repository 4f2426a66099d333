#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Puts the licence identifier at the top of every source and build file that lacks it:
#   bash scripts/spdx.sh           add it where it is missing
#   bash scripts/spdx.sh --check   change nothing; fail and list the files without it
set -euo pipefail
cd "$(dirname "$0")/.."
tag="SPDX-License-Identifier: MIT"
status=0
while IFS= read -r f; do
  head -n 3 "$f" | grep -qF "$tag" && continue
  if [ "${1:-}" = --check ]; then
    echo "spdx: $f has no licence identifier (bash scripts/spdx.sh)" >&2
    status=1
    continue
  fi
  case "$f" in
    *.cpp|*.h) comment="// $tag" ;;
    *) comment="# $tag" ;;
  esac
  if head -n 1 "$f" | grep -q '^#!'; then
    { head -n 1 "$f"; echo "$comment"; tail -n +2 "$f"; } >"$f.spdx"
  else
    { echo "$comment"; cat "$f"; } >"$f.spdx"
  fi
  chmod --reference="$f" "$f.spdx"
  mv "$f.spdx" "$f"
done < <(git ls-files '*.cpp' '*.h' '*.sh' 'CMakeLists.txt' '*/CMakeLists.txt' '*.cmake' .ci/run)
[ "${1:-}" = --check ] && [ $status -eq 0 ] && echo "spdx: every file names its licence"
exit $status
