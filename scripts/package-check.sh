#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages from the source package (dpkg-buildpackage -us -uc -b, in a copy
# of this tree, so nothing is written beside it) and checks them; any finding fails the run:
#   - the build itself: dh_missing fails on a file `cmake --install` puts in place that no
#     package takes; exactly ferrolune, ferrolune-cli and their -dbgsym are made;
#   - lintian --pedantic -I on the .changes (informational tags shown too): no error and no
#     warning;
#   - desktop-file-validate on the desktop entry: no output at all;
#   - appstreamcli validate --pedantic --no-net on the metadata and the unpacked tree: no note;
#   - the MIME type file: *.rom is application/x-option-rom, with libmagic's name
#     application/x-ibm-rom as its alias, *.bin is not claimed; xdg-mime finds the window for
#     both names;
#   - both programs: PIE, full RELRO (bind-now), stack protector, fortified libc calls, no
#     symbols, no .comment or .note section, and their debug files in the -dbgsym packages;
#   - ferrolune recommends ferrolune-cli of the same version and depends on no part of it;
#     ferrolune-cli is linked against the shared C and C++ libraries, depends on nothing of
#     Qt, and neither names a Built-Using;
#   - the autopkgtest (debian/tests) on the built packages, installed on this machine by
#     autopkgtest's null runner: the command-line tests against /usr/bin/ferrolune-cli and
#     `ferrolune --version`; then both are purged and leave no file behind;
#   - reproducible: a second copy of the tree in another folder, every file dated otherwise,
#     gives the same bytes in all four packages, every file in them dated by the newest
#     debian/changelog entry;
#   - a plain `cmake --install` installs no Debian-only file (copyright, changelog, lintian
#     override); the nogui preset installed under /usr/local puts ferrolune-cli, its manual
#     page and its completions in place and nothing else, the zsh completion in
#     site-functions, and the manual page names the completions' paths there.
# Needs: cmake, g++, Qt 6, dpkg-dev, debhelper, lintian, autopkgtest, file,
# desktop-file-utils, appstream, shared-mime-info, xdg-utils, binutils (scripts/setup.sh
# installs them; build dependencies still missing are installed with apt-get build-dep).
# Runs as root, for the autopkgtest's installs. Jobs: JOBS (default: the number of cores).
#   bash scripts/package-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=${JOBS:-$(nproc)}
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
quiet_lintian() {
  lintian --pedantic -I --display-experimental --fail-on error,warning "$@" \
    2> >(grep -v '^running with root privileges is not recommended!$' >&2)
}

# copy_tree DEST: the tree's files as they stand (committed or not, but not those git
# ignores), each keeping its modification time.
copy_tree() {
  mkdir -p "$1"
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    (cd "$root" && tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -xf - -C "$1"
}

# build_packages TREE: dpkg-buildpackage in TREE, the packages beside it; the log is shown
# only when the build fails. The tests are run by setup.sh before this check, so here they
# are not (nocheck).
build_packages() {
  if ! (cd "$1" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -us -uc -b) >"$1.log" 2>&1; then
    tail -n 60 "$1.log" >&2
    echo "FAIL: dpkg-buildpackage in $1" >&2
    exit 1
  fi
}

echo "== build the packages (dpkg-buildpackage -us -uc -b in a copy of the tree)"
one=$work/one/ferrolune
copy_tree "$one"
if ! (cd "$one" && dpkg-checkbuilddeps); then
  echo "== installing the build dependencies (apt-get build-dep)"
  DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -q "$one"
fi
build_packages "$one"
version=$(dpkg-parsechangelog -l "$one/debian/changelog" -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
changes=$work/one/ferrolune_${version}_${arch}.changes
names=(ferrolune ferrolune-cli ferrolune-dbgsym ferrolune-cli-dbgsym)
for name in "${names[@]}"; do
  [ -f "$work/one/${name}_${version}_${arch}.deb" ] || { echo "FAIL: no package $name" >&2; exit 1; }
done
[ "$(find "$work/one" -maxdepth 1 -name '*.deb' | wc -l)" -eq ${#names[@]} ] ||
  fail "packages other than ${names[*]}: $(cd "$work/one" && echo ./*.deb)"
gui=$work/one/ferrolune_${version}_${arch}.deb
cli=$work/one/ferrolune-cli_${version}_${arch}.deb

echo "== lintian --pedantic on the .changes"
# Every tag down to the pedantic and informational ones (-I) and the experimental ones is
# shown; errors and warnings fail the run.
quiet_lintian "$changes" || fail "lintian: $(basename "$changes")"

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
debug=$work/debug
for name in ferrolune-dbgsym ferrolune-cli-dbgsym; do dpkg-deb -x "$work/one/${name}_${version}_${arch}.deb" "$debug"; done
for exe in "$tree/usr/bin/ferrolune" "$tree/usr/bin/ferrolune-cli"; do
  name=$(basename "$exe")
  readelf -hW "$exe" | grep -q 'Type: *DYN' || fail "$name is not position-independent"
  readelf -lW "$exe" | grep -q INTERP || fail "$name is not linked against the shared libraries"
  readelf -lW "$exe" | grep -q GNU_RELRO || fail "$name has no RELRO segment"
  readelf -dW "$exe" | grep -qE 'BIND_NOW|Flags:.* NOW' || fail "$name is not bound at start-up (no BIND_NOW)"
  symbols=$(readelf --dyn-syms -W "$exe")
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$name has no stack protector"
  grep -qE '__[a-z_]+_chk(@|$| )' <<<"$symbols" || fail "$name calls no fortified libc function"
  sections=$(readelf -SW "$exe")
  for section in .comment .note .symtab .debug_info; do
    if grep -qF " $section " <<<"$sections"; then fail "$name has a $section section"; fi
  done
  id=$(readelf -nW "$exe" | sed -n 's/.*Build ID: *//p')
  [ -f "$debug/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ] || fail "$name's debug file (build ID $id) is in no -dbgsym package"
done
needed=$(readelf -dW "$tree/usr/bin/ferrolune-cli" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
echo "ferrolune-cli needs: $needed"
for lib in libc.so.6 libstdc++.so.6; do grep -qF "$lib" <<<"$needed" || fail "ferrolune-cli is not linked against $lib"; done
out=$("$tree/usr/bin/ferrolune-cli" --version) || fail "ferrolune-cli --version failed"
grep -qF "${version%-*}" <<<"$out" || fail "ferrolune-cli --version says: $out"

echo "== dependencies"
depends=$(dpkg-deb -f "$gui" Depends)
recommends=$(dpkg-deb -f "$gui" Recommends)
echo "ferrolune: Depends: $depends; Recommends: $recommends"
[ "$recommends" = "ferrolune-cli (= $version)" ] || fail "ferrolune does not recommend ferrolune-cli (= $version)"
if grep -qF "ferrolune-cli" <<<"$depends"; then fail "ferrolune depends on ferrolune-cli, which it never runs"; fi
grep -q 'libqt6widgets6' <<<"$depends" || fail "ferrolune does not depend on Qt Widgets"
depends=$(dpkg-deb -f "$cli" Depends)
echo "ferrolune-cli: Depends: $depends"
if grep -qi 'qt' <<<"$depends"; then fail "ferrolune-cli depends on Qt"; fi
for lib in libc6 libstdc++6; do grep -q "^$lib \|, $lib " <<<"$depends" || fail "ferrolune-cli does not depend on $lib"; done
for deb in "$gui" "$cli"; do
  [ -z "$(dpkg-deb -f "$deb" Built-Using)" ] || fail "$(basename "$deb") names a Built-Using"
done

echo "== autopkgtest on the built packages (null: on this machine)"
# The null runner installs the packages here with apt, so the check will not run over
# packages a user installed, and needs root.
installed=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' ferrolune ferrolune-cli 2>/dev/null | grep -v '^un' || true)
if [ "$(id -u)" -ne 0 ]; then
  fail "the autopkgtest installs the packages on this machine: run the check as root"
elif [ -n "$installed" ]; then
  fail "the autopkgtest would replace the installed $(awk '{ print $2 }' <<<"$installed" | tr '\n' ' ')(dpkg --purge them first)"
else
  autopkgtest --output-dir="$work/autopkgtest" --env="DEB_BUILD_OPTIONS=parallel=$jobs" \
    "$changes" "$one/" -- null >"$work/autopkgtest.log" 2>&1 || {
    tail -n 60 "$work/autopkgtest.log" >&2
    fail "autopkgtest"
  }
  sed -n '/^[a-z0-9-]* *\(PASS\|FAIL\|SKIP\|FLAKY\)/p' "$work/autopkgtest/summary"
  grep -q '^cli *PASS' "$work/autopkgtest/summary" || fail "autopkgtest: the command-line tests did not pass"
  grep -q '^command1 *PASS' "$work/autopkgtest/summary" || fail "autopkgtest: ferrolune --version did not pass"
  # Purged, the packages leave nothing behind.
  files=$(dpkg-query -L ferrolune ferrolune-cli 2>/dev/null | sort -u)
  DEBIAN_FRONTEND=noninteractive dpkg --purge ferrolune ferrolune-cli >/dev/null || fail "dpkg --purge"
  left=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' ferrolune ferrolune-cli 2>/dev/null | grep -v '^un' || true)
  [ -z "$left" ] || fail "still known to dpkg after the purge: $left"
  while IFS= read -r file; do
    [ -n "$file" ] && [ ! -d "$file" ] && [ -e "$file" ] && fail "$file is left after the purge"
  done <<<"$files"
  for dir in /usr/share/ferrolune /usr/share/doc/ferrolune /usr/share/doc/ferrolune-cli; do
    [ ! -e "$dir" ] || fail "$dir is left after the purge"
  done
fi

echo "== reproducible: a second copy of the tree, in another folder, every file dated otherwise"
epoch=$(dpkg-parsechangelog -l "$one/debian/changelog" -S Timestamp)
stamp=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
for name in "${names[@]}"; do
  dpkg-deb --fsys-tarfile "$work/one/${name}_${version}_${arch}.deb" | tar -tv --full-time | grep -vF " $stamp " &&
    fail "$name holds files not dated $stamp (the newest changelog entry)"
done
two=$work/second-copy/src/ferrolune
copy_tree "$two"
# Older than the changelog's date, as a checkout of long ago: what is installed as the
# source holds it would keep such a time unless the build dates it.
find "$two" -exec touch --no-dereference --date='2001-02-03 04:05:06' {} +
build_packages "$two"
for name in "${names[@]}"; do
  deb=${name}_${version}_${arch}.deb
  if ! cmp -s "$work/one/$deb" "$work/second-copy/src/$deb"; then
    fail "$deb differs between the two copies"
    diff <(dpkg-deb -c "$work/one/$deb") <(dpkg-deb -c "$work/second-copy/src/$deb") >&2 || true
  fi
done

echo "== cmake --install for everyone else"
# The packages' own build installed as anyone would: no file that only Debian needs.
DESTDIR=$work/plain cmake --install "$one/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)" >/dev/null ||
  fail "cmake --install of the packages' build"
debian_only=$(cd "$work/plain" && find . -path '*/share/doc/*' -o -path '*/share/lintian/*' -o -name 'changelog*')
[ -z "$debian_only" ] || fail "a plain cmake --install installs Debian's files: $debian_only"
# The nogui preset, as README gives it for a machine without a display, under /usr/local.
nogui=$work/nogui
cmake --preset nogui -B "$nogui" -DBUILD_TESTING=OFF -DFERROLUNE_BUILD_BENCH=OFF >/dev/null
cmake --build "$nogui" --parallel "$jobs" >/dev/null
DESTDIR=$work/local cmake --install "$nogui" >/dev/null || fail "cmake --install of the nogui preset"
local_files=$(cd "$work/local" && find . ! -type d | sort | tr '\n' ' ')
expected="./usr/local/bin/ferrolune-cli ./usr/local/share/bash-completion/completions/ferrolune-cli \
./usr/local/share/man/man1/ferrolune-cli.1 ./usr/local/share/zsh/site-functions/_ferrolune-cli "
[ "$local_files" = "$expected" ] || fail "the nogui preset installs: $local_files"
for path in /usr/local/share/bash-completion/completions/ferrolune-cli /usr/local/share/zsh/site-functions/_ferrolune-cli; do
  grep -qxF ".I $path" "$work/local/usr/local/share/man/man1/ferrolune-cli.1" ||
    fail "the manual page installed under /usr/local does not name $path"
done

if [ "$failures" -ne 0 ]; then
  echo "package check: $failures failed" >&2
  exit 1
fi
echo "package check: ferrolune_${version} and ferrolune-cli_${version} are clean"
