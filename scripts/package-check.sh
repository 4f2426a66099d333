#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages as a user would (preset `package`: installed under /usr) and
# checks them; any finding fails the run:
#   - lintian --pedantic -I on each package (informational tags shown too): no error and no
#     warning;
#   - desktop-file-validate on the desktop entry: no output at all;
#   - appstreamcli validate --pedantic --no-net on the metadata and the unpacked tree: no note;
#   - the MIME type file: *.rom is application/x-option-rom, with libmagic's name
#     application/x-ibm-rom as its alias, *.bin is not claimed; xdg-mime finds the window for
#     both names;
#   - both programs: PIE, full RELRO (bind-now), stack protector, fortified libc calls, no
#     symbols, no .comment or .note section;
#   - ferrolune recommends ferrolune-cli of the same version and depends on no part of it,
#     ferrolune-cli depends on nothing of Qt and, linked with its own copy of the C library,
#     names the glibc it was built with (Built-Using);
#   - every file `cmake --install` puts in place is in one of the two packages;
#   - the packages are reproducible: packed again after the build's files were touched, and
#     ferrolune-cli from a second build in another folder, they are the same bytes;
#   - a build without the window makes the package ferrolune-cli alone;
#   - that build installed under /usr/local puts the zsh completion in site-functions and
#     no lintian override.
# Needs: cmake, g++, Qt 6, dpkg-dev, file, lintian, desktop-file-utils, appstream,
# shared-mime-info, xdg-utils, binutils (scripts/setup.sh installs them). Run from anywhere:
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
  # Every tag down to the pedantic and informational ones (-I) and the experimental ones is
  # shown; errors and warnings fail the run.
  lintian --pedantic -I --display-experimental --fail-on error,warning "$deb" \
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
grep -qx 'MimeType=application/x-option-rom;application/x-ibm-rom;' "$desktop" ||
  fail "the desktop entry does not name exactly the type and its alias"

echo "== appstreamcli validate --pedantic --no-net"
# The metadata names no address to fetch (no homepage, no screenshot: the project has no
# public address yet); --no-net keeps the check offline all the same.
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
grep -qx 'application/x-ibm-rom application/x-option-rom' "$mime/aliases" ||
  fail "application/x-ibm-rom is not an alias of application/x-option-rom"
# What xdg-open asks on a desktop without its own lookup: the type of a *.rom file, and the
# program for it, under both names (file(1) says application/x-ibm-rom). Only the unpacked
# tree and the system's own types are searched, no user's settings.
mkdir -p "$work/xdg/applications" "$work/xdg/home" "$work/xdg/config"
cp "$desktop" "$work/xdg/applications/"
printf '\x55\xaa\x01' >"$work/card.rom"
(
  export XDG_DATA_DIRS=$work/xdg:$work:/usr/share XDG_DATA_HOME=$work/xdg/home \
    XDG_CONFIG_HOME=$work/xdg/config XDG_CONFIG_DIRS=$work/xdg/config XDG_CURRENT_DESKTOP=
  unset DISPLAY WAYLAND_DISPLAY
  failures=0
  # The shared MIME database (through mimetype, where installed) or libmagic (file) decides.
  type=$(xdg-mime query filetype "$work/card.rom")
  case $type in
    application/x-option-rom | application/x-ibm-rom) ;;
    *) fail "xdg-mime: a *.rom file is $type" ;;
  esac
  for type in application/x-option-rom application/x-ibm-rom; do
    app=$(xdg-mime query default "$type")
    [ "$app" = org.ferrolune.ferrolune.desktop ] || fail "xdg-mime: $type opens with '$app'"
  done
  exit "$failures"
) || failures=$((failures + 1))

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
recommends=$(dpkg-deb -f "$gui" Recommends)
echo "ferrolune: Depends: $depends; Recommends: $recommends"
[ "$recommends" = "ferrolune-cli (= $version)" ] || fail "ferrolune does not recommend ferrolune-cli (= $version)"
if grep -qF "ferrolune-cli" <<<"$depends"; then fail "ferrolune depends on ferrolune-cli, which it never runs"; fi
grep -q 'libqt6widgets6' <<<"$depends" || fail "ferrolune does not depend on Qt Widgets"
depends=$(dpkg-deb -f "$cli" Depends)
echo "ferrolune-cli: $depends"
if grep -qi 'qt' <<<"$depends"; then fail "ferrolune-cli depends on Qt"; fi
# Linked with its own copy of the C library, the tool names the glibc it was built with.
built_using=$(dpkg-deb -f "$cli" Built-Using)
glibc=$(dpkg-query -W -f='${source:Package} (= ${source:Version})' libc6-dev)
echo "ferrolune-cli: Built-Using: $built_using"
[ "$built_using" = "$glibc" ] || fail "ferrolune-cli names '$built_using' as built using, not '$glibc'"
[ -z "$(dpkg-deb -f "$gui" Built-Using)" ] || fail "ferrolune names a Built-Using it has no reason for"

echo "== everything installed is packaged"
DESTDIR=$work/install cmake --install "$build" >/dev/null
(cd "$work/install" && find . ! -type d | sort) >"$work/installed.txt"
(cd "$tree" && find . ! -type d | sort) >"$work/packaged.txt"
diff -u "$work/installed.txt" "$work/packaged.txt" || fail "the packages and cmake --install differ"

echo "== reproducible: the build's files touched, packed again"
# Every time stamp inside is the newest changelog entry's, so a later packing of the same
# build gives the same bytes.
mkdir -p "$work/first"
cp "$gui" "$cli" "$work/first/"
epoch=$(dpkg-parsechangelog -l packaging/changelog -S Timestamp)
dpkg-deb --fsys-tarfile "$cli" | tar -tv --full-time | grep -v " $(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S') " &&
  fail "ferrolune-cli holds files not dated $(date -u -d "@$epoch")"
touch "$build/cli/ferrolune-cli" "$build/packaging/ferrolune-cli.1.gz"
[ ! -e "$build/app/ferrolune" ] || touch "$build/app/ferrolune"
(cd "$build" && cpack -G DEB >/dev/null)
for deb in "$gui" "$cli"; do
  cmp "$deb" "$work/first/$(basename "$deb")" || fail "$(basename "$deb") packed again differs"
done

echo "== a build without the window packages ferrolune-cli alone"
nogui=$root/build-package-nogui
cmake -S "$root" -B "$nogui" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DFERROLUNE_BUILD_GUI=OFF -DBUILD_TESTING=OFF -DFERROLUNE_BUILD_BENCH=OFF -DFERROLUNE_WERROR=ON >/dev/null
cmake --build "$nogui" -j 2
rm -f "$nogui"/*.deb
(cd "$nogui" && cpack -G DEB)
debs=$(cd "$nogui" && find . -maxdepth 1 -name '*.deb' | sort | tr '\n' ' ')
[ "$debs" = "./ferrolune-cli_${version}_amd64.deb " ] || fail "the window-less build made: $debs"
lintian --pedantic -I --display-experimental --fail-on error,warning "$nogui/ferrolune-cli_${version}_amd64.deb" \
  2> >(grep -v '^running with root privileges is not recommended!$' >&2) ||
  fail "lintian: the window-less ferrolune-cli"
# A second build, in another folder and at another time, of the same sources: the same bytes.
cmp "$nogui/ferrolune-cli_${version}_amd64.deb" "$work/first/$(basename "$cli")" ||
  fail "ferrolune-cli from the window-less build differs from the first build's"

echo "== an install under /usr/local"
# The same window-less build configured for /usr/local, as README's `cmake --install build`
# installs: the zsh completion where zsh looks outside /usr, no lintian override.
cmake -S "$root" -B "$nogui" -DCMAKE_INSTALL_PREFIX=/usr/local >/dev/null
cmake --build "$nogui" -j 2 >/dev/null
DESTDIR=$work/local cmake --install "$nogui" >/dev/null || fail "cmake --install under /usr/local"
[ -f "$work/local/usr/local/share/zsh/site-functions/_ferrolune-cli" ] ||
  fail "the zsh completion is not in /usr/local/share/zsh/site-functions"
if [ -e "$work/local/usr/local/share/zsh/vendor-completions" ]; then
  fail "an install under /usr/local has a vendor-completions folder"
fi
if [ -e "$work/local/usr/local/share/lintian" ]; then fail "an install under /usr/local has a lintian override"; fi
[ -x "$work/local/usr/local/bin/ferrolune-cli" ] || fail "no /usr/local/bin/ferrolune-cli"

if [ "$failures" -ne 0 ]; then
  echo "package check: $failures failed" >&2
  exit 1
fi
echo "package check: ferrolune_${version} and ferrolune-cli_${version} are clean"
