#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages as a user would (preset `package`: installed under /usr) and
# checks them; any finding fails the run:
#   - lintian --pedantic on each package: no error and no warning;
#   - desktop-file-validate on the desktop entry: no output at all;
#   - appstreamcli validate --pedantic --no-net on the metadata and the unpacked tree: no note;
#   - the MIME type file: *.rom is application/x-option-rom, *.bin is not claimed;
#   - both programs: PIE, full RELRO (bind-now), stack protector, fortified libc calls, no
#     symbols, no .comment or .note section;
#   - ferrolune depends on ferrolune-cli of the same version, ferrolune-cli on nothing of Qt;
#   - every file `cmake --install` puts in place is in one of the two packages;
#   - a build without the window makes the package ferrolune-cli alone.
# Needs: cmake, g++, Qt 6, dpkg-dev, file, lintian, desktop-file-utils, appstream,
# shared-mime-info, binutils (scripts/setup.sh installs them). Run from anywhere:
#   bash scripts/package-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

echo "== build the packages (preset package)"
cmake --preset package >/dev/null
cmake --build --preset package
build=$root/build-package
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)
gui=$build/ferrolune_${version}_amd64.deb
cli=$build/ferrolune-cli_${version}_amd64.deb
for deb in "$gui" "$cli"; do
  [ -f "$deb" ] || { echo "FAIL: no package $deb" >&2; exit 1; }
done
[ "$(find "$build" -maxdepth 1 -name '*.deb' | wc -l)" -eq 2 ] || fail "more packages than ferrolune and ferrolune-cli"

echo "== lintian --pedantic"
for deb in "$cli" "$gui"; do
  # Every tag is shown; errors and warnings fail the run.
  lintian --pedantic --info --display-experimental --fail-on error,warning "$deb" \
    2> >(grep -v '^running with root privileges is not recommended!$' >&2) ||
    fail "lintian: $(basename "$deb")"
done

echo "== unpack"
tree=$work/tree
mkdir -p "$tree"
for deb in "$cli" "$gui"; do dpkg-deb -x "$deb" "$tree"; done

echo "== desktop-file-validate"
desktop=$tree/usr/share/applications/org.ferrolune.ferrolune.desktop
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate failed"
[ -z "$out" ] || fail "desktop-file-validate: $out"
grep -qx 'Exec=ferrolune %f' "$desktop" || fail "the desktop entry does not take a file"
grep -qx 'MimeType=application/x-option-rom;' "$desktop" || fail "the desktop entry names other MIME types"

echo "== appstreamcli validate --pedantic --no-net"
# --no-net: the homepage and screenshot addresses are not fetched (the checks run offline).
for what in "validate $tree/usr/share/metainfo/org.ferrolune.ferrolune.metainfo.xml" "validate-tree $tree"; do
  # shellcheck disable=SC2086
  out=$(appstreamcli $what --pedantic --no-net --explain 2>&1) || fail "appstreamcli $what"
  echo "$out"
  [ "$out" = "✔ Validation was successful." ] || fail "appstreamcli $what has notes"
done

echo "== MIME type"
mime=$work/mime
mkdir -p "$mime/packages"
cp "$tree/usr/share/mime/packages/org.ferrolune.ferrolune.xml" "$mime/packages/"
XDG_DATA_DIRS=$work update-mime-database "$mime" || fail "update-mime-database"
grep -qx 'application/x-option-rom:\*\.rom' "$mime/globs" || fail "*.rom is not application/x-option-rom"
if grep -q '\*\.bin$' "$mime/globs"; then fail "the MIME file claims *.bin"; fi

echo "== hardening and sections"
for exe in "$tree/usr/bin/ferrolune" "$tree/usr/bin/ferrolune-cli"; do
  name=$(basename "$exe")
  readelf -hW "$exe" | grep -q 'Type: *DYN' || fail "$name is not position-independent"
  readelf -lW "$exe" | grep -q GNU_RELRO || fail "$name has no RELRO segment"
  readelf -dW "$exe" | grep -qE 'BIND_NOW|Flags:.* NOW' || fail "$name is not bound at start-up (no BIND_NOW)"
  symbols=$(readelf --dyn-syms -W "$exe")
  if ! readelf -lW "$exe" | grep -q INTERP; then
    # Linked whole (ferrolune-cli): libc's checks are inside it, so they are looked for in
    # the build's own copy, before stripping took the symbol table away.
    symbols=$(readelf -sW "$build/cli/$name")
  fi
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$name has no stack protector"
  grep -qE '__[a-z_]+_chk(@|$| )' <<<"$symbols" || fail "$name calls no fortified libc function"
  sections=$(readelf -SW "$exe")
  for section in .comment .note .symtab .debug_info; do
    if grep -qF " $section " <<<"$sections"; then fail "$name has a $section section"; fi
  done
done
out=$("$tree/usr/bin/ferrolune-cli" --version) || fail "ferrolune-cli --version failed"
grep -qF "$version" <<<"$out" || fail "ferrolune-cli --version says: $out"

echo "== dependencies"
depends=$(dpkg-deb -f "$gui" Depends)
echo "ferrolune: $depends"
grep -qF "ferrolune-cli (= $version)" <<<"$depends" || fail "ferrolune does not depend on ferrolune-cli (= $version)"
grep -q 'libqt6widgets6' <<<"$depends" || fail "ferrolune does not depend on Qt Widgets"
depends=$(dpkg-deb -f "$cli" Depends)
echo "ferrolune-cli: $depends"
if grep -qi 'qt' <<<"$depends"; then fail "ferrolune-cli depends on Qt"; fi

echo "== everything installed is packaged"
DESTDIR=$work/install cmake --install "$build" >/dev/null
(cd "$work/install" && find . ! -type d | sort) >"$work/installed.txt"
(cd "$tree" && find . ! -type d | sort) >"$work/packaged.txt"
diff -u "$work/installed.txt" "$work/packaged.txt" || fail "the packages and cmake --install differ"

echo "== a build without the window packages ferrolune-cli alone"
nogui=$root/build-package-nogui
cmake -S "$root" -B "$nogui" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DFERROLUNE_BUILD_GUI=OFF -DBUILD_TESTING=OFF -DFERROLUNE_BUILD_BENCH=OFF -DFERROLUNE_WERROR=ON >/dev/null
cmake --build "$nogui" -j 2
rm -f "$nogui"/*.deb
(cd "$nogui" && cpack -G DEB)
debs=$(cd "$nogui" && find . -maxdepth 1 -name '*.deb' | sort | tr '\n' ' ')
[ "$debs" = "./ferrolune-cli_${version}_amd64.deb " ] || fail "the window-less build made: $debs"
lintian --pedantic --info --fail-on error,warning "$nogui/ferrolune-cli_${version}_amd64.deb" \
  2> >(grep -v '^running with root privileges is not recommended!$' >&2) ||
  fail "lintian: the window-less ferrolune-cli"

if [ "$failures" -ne 0 ]; then
  echo "package check: $failures failed" >&2
  exit 1
fi
echo "package check: ferrolune_${version} and ferrolune-cli_${version} are clean"
