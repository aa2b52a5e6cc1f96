#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks an installed tree as a desktop's own tools see it:
#   check-installed.sh ROOT PREFIX VERSION SOURCE_DIR [BUILD_DIR]
# ROOT is the staging folder (what DESTDIR or dpkg -x made), PREFIX the install prefix
# inside it (/usr), VERSION the version every program must report, SOURCE_DIR the source
# tree (for the udev rules it holds); no installed file may name SOURCE_DIR or BUILD_DIR.
# QUORAX_CHECK_REFERENCES=no skips that last check (sanitizer builds name their sources).
# Prints every problem and exits 1 if there was one.
set -uo pipefail
root=$(realpath "$1")
prefix=$2
version=$3
src=$(realpath "$4")
build=$(realpath "${5:-$4}")
top="$root$prefix"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
ok() { echo "ok: $*"; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The programs, run from the staging folder as a user would: another working directory,
# a bare environment, no display.
shopt -s nullglob
programs=("$top"/bin/*)
[ ${#programs[@]} -gt 0 ] || fail "no programs in $prefix/bin"
for program in "${programs[@]}"; do
  name=$(basename "$program")
  [ -x "$program" ] || fail "$name is not executable"
  out=$(cd "$scratch" && env -i PATH=/usr/bin:/bin HOME="$scratch" "$program" --version 2>&1)
  status=$?
  [ $status -eq 0 ] && head -n 1 <<<"$out" | grep -qF "$version" ||
    fail "$name --version (status $status) said \"$out\", not version $version"
  out=$(cd "$scratch" && env -i PATH=/usr/bin:/bin HOME="$scratch" "$program" --help 2>&1)
  status=$?
  [ $status -eq 0 ] && grep -qi "usage" <<<"$out" ||
    fail "$name --help (status $status) printed no usage"
  if readelf -d "$program" 2>/dev/null | grep -Eq 'RPATH|RUNPATH'; then
    fail "$name carries a run path: $(readelf -d "$program" | grep -E 'RPATH|RUNPATH')"
  fi
  missing=$(ldd "$program" 2>&1 | grep -E 'not found' || true)
  [ -z "$missing" ] || fail "$name: libraries not found: $missing"
  # Each program has its manual page, describing the options of its --help, with the version
  # in its footer.
  pages=("$top/share/man/man1/$name.1"*)
  if [ ${#pages[@]} -eq 0 ]; then
    fail "$name has no manual page"
  else
    out=$(cd "$scratch" && env -i PATH=/usr/bin:/bin HOME="$scratch" /usr/bin/python3 \
      "$src/scripts/check-man-options.py" "$program" "${pages[0]}" "$version" 2>&1) || fail "$out"
  fi
  ok "$name: --version, --help, libraries, manual page with its options"
done

# The adapters' plugin: one file, not executable, its libraries found, and the installed
# programs open it from where it is: a GPIO chip that is not there must be reported by
# libgpiod itself, not as adapter support that could not be loaded.
plugins=("$top"/lib*/quorax/quorax-adapters.so "$top"/lib/*/quorax/quorax-adapters.so)
if [ ${#plugins[@]} -ne 1 ]; then
  fail "expected one quorax-adapters.so under $prefix/lib, found ${#plugins[@]}"
else
  plugin=${plugins[0]}
  [ ! -x "$plugin" ] || fail "quorax-adapters.so is executable"
  missing=$(ldd "$plugin" 2>&1 | grep -E 'not found' || true)
  [ -z "$missing" ] || fail "quorax-adapters.so: libraries not found: $missing"
  if readelf -d "$plugin" | grep -Eq 'RPATH|RUNPATH'; then
    fail "quorax-adapters.so carries a run path"
  fi
  printf '[Interface]\nPort=0\n[Adapter]\nKind=GPIO\nDevice=no-such-chip-label\nOffsets=0,1,2,,,,,\n' \
    >"$scratch/gpio.ini"
  out=$(cd "$scratch" && env -i PATH=/usr/bin:/bin HOME="$scratch" "$top/bin/quorax-send" gpio.ini 2>&1)
  grep -qF "No such GPIO chip" <<<"$out" ||
    fail "installed quorax-send did not reach libgpiod through its plugin: $out"
  ok "adapters' plugin ${plugin#"$root"}: libraries, loaded by the installed quorax-send"
fi

# Nothing installed may name the source or build folder (a path compiled in, a run path).
if [ "${QUORAX_CHECK_REFERENCES:-yes}" != no ]; then
  for dir in "$src" "$build"; do
    refs=$(grep -rlF "$dir" "$root" 2>/dev/null || true)
    [ -z "$refs" ] || fail "files refer to $dir: $refs"
  done
  ok "no installed file names $src or $build"
fi

for page in "$top"/share/man/man1/*.1*; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
  ok "man page $(basename "$page")"
done

entries=("$top"/share/applications/*.desktop)
[ ${#entries[@]} -eq 1 ] || fail "expected one desktop entry, found ${#entries[@]}"
for entry in "${entries[@]}"; do
  id=$(basename "$entry" .desktop)
  # Hints count too: the entry must be clean.
  if ! out=$(desktop-file-validate "$entry" 2>&1) || [ -n "$out" ]; then
    fail "desktop-file-validate $id: $out"
  fi
  exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  [ -x "$top/bin/$exec_program" ] || fail "$id runs $exec_program, which is not installed"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  for size in 16 24 32 48 64 128 256; do
    file="$top/share/icons/hicolor/${size}x${size}/apps/$icon.png"
    got=$(identify -format '%wx%h' "$file" 2>&1)
    [ "$got" = "${size}x${size}" ] || fail "icon $icon at $size: $got"
  done
  ok "desktop entry $id, icon $icon at 16 to 256 pixels"

  metainfo="$top/share/metainfo/$id.metainfo.xml"
  out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate $id: $out"
  # The whole tree as a software centre reads it: metainfo, desktop entry and icon together.
  out=$(appstreamcli validate-tree --no-net "$root" 2>&1) || fail "appstreamcli validate-tree: $out"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "metainfo does not launch $id.desktop"
  grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo has no release $version"
  for program in "${programs[@]}"; do
    grep -q "<binary>$(basename "$program")</binary>" "$metainfo" ||
      fail "metainfo does not provide $(basename "$program")"
  done
  ok "metainfo $id"
done

# The documentation folder: the user guide, the protocol, Debian's copyright file and changelog.
doc="$top/share/doc/quorax"
for file in copyright changelog.gz protocol.md guide/index.md; do
  [ -s "$doc/$file" ] || fail "no $prefix/share/doc/quorax/$file"
done
gzip -t "$doc/changelog.gz" 2>/dev/null || fail "changelog.gz is not gzip"
grep -q '^License: GPL-3+' "$doc/copyright" || fail "copyright names no GPL-3+ licence"
# Every page's links to other pages and pictures of the doc folder lead somewhere.
for page in "$doc"/*.md "$doc"/guide/*.md; do
  for link in $(grep -oE '\]\([^) ]*\)' "$page" | sed -E 's/^\]\((.*)\)$/\1/; s/#.*//' || true); do
    case $link in '' | *:*) continue ;; esac
    [ -e "$(dirname "$page")/$link" ] || fail "${page#"$doc"/} links to $link, which is not installed"
  done
done
ok "documentation in $prefix/share/doc/quorax"

for rules in "$src"/resources/udev/*.rules; do
  installed="$top/lib/udev/rules.d/$(basename "$rules")"
  cmp -s "$rules" "$installed" || fail "udev rules $(basename "$rules") not installed"
  ok "udev rules $(basename "$rules")"
done

if [ $failures -ne 0 ]; then
  echo "$failures problem(s) in the installed files" >&2
  exit 1
fi
echo "installed files are fine"
