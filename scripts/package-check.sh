#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package in build-package/ (or the folder given), unpacks it into a staging
# folder and checks what it installs: the files as the desktop's tools see them, the
# dependencies dpkg-shlibdeps found, and the programs started from the staging folder with the
# source and build trees hidden.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
dir=${1:-build-package}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DQUORAX_TESTS=OFF -DQUORAX_BENCH=OFF >/dev/null
cmake --build "$dir" -j"${QUORAX_BUILD_JOBS:-$(nproc)}" >/dev/null
version=$(sed -n 's/^#define QUORAX_VERSION "\(.*\)"$/\1/p' "$dir/generated/common/version.h")
deb="$dir/quorax_${version}_$(dpkg --print-architecture).deb"
rm -f "$dir"/quorax_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
[ -f "$deb" ] || { echo "cpack made no $deb" >&2; exit 1; }
echo "package: $deb"

# Debian's own check of the package: no error and no warning may be left (an override only
# with a comment that says why; none is needed today).
lintian --pedantic --fail-on error,warning "$deb"
echo "ok: lintian --pedantic"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# libftdi1-2 and libgpiod2 come from the adapters' plugin, which no program links.
for need in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libftdi1-2 libgpiod2 fonts-dejavu-core; do
  grep -Eq "(^|, )$need( |,|$)" <<<"$depends" || { echo "Depends lacks $need" >&2; exit 1; }
done
# Every dependency can be met from the machine's package sources.
apt-get install --simulate --no-install-recommends "./$deb" >/dev/null

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
dpkg -x "$deb" "$stage/root"
bash scripts/check-installed.sh "$stage/root" /usr "$version" "$src" "$PWD/$dir"

# The program as installed, with nothing of the source or build folder to lean on: its
# window on the offscreen platform, a poke through the installed quorax-dde, and the bytes
# in the capture file at the port address of the settings file.
cat >"$stage/smoke.sh" <<'SMOKE'
set -eu
stage=$1 hide=${2:-}
if [ -n "$hide" ]; then
  mount -t tmpfs none "$hide"
  [ -z "$(ls -A "$hide")" ]
fi
run=$stage/run
mkdir -m 700 "$run"
printf '[Interface]\nPort=0x378\nD0=Data\nD1=Clock\nD2=Enable\n' >"$run/bench.ini"
cd "$run"
env -i PATH=/usr/bin:/bin HOME="$run" XDG_RUNTIME_DIR="$run" QT_QPA_PLATFORM=offscreen \
  QUORAX_PORT_CAPTURE="$run/port.txt" "$stage/root/usr/bin/quorax" bench.ini 2>"$run/err" &
pid=$!
reply=
for _ in $(seq 100); do
  reply=$(env -i XDG_RUNTIME_DIR="$run" "$stage/root/usr/bin/quorax-dde" poke RCounter 64 2>/dev/null) && break
  sleep 0.1
done
kill "$pid"
wait "$pid" 2>/dev/null || true
[ "$reply" = ACK ] || { echo "no ACK from the installed program: $reply" >&2; cat "$run/err" >&2; exit 1; }
grep -q '^0x0378: ' "$run/port.txt" || { echo "nothing reached the capture port" >&2; exit 1; }
echo "ok: installed quorax ran from the staging folder${hide:+ with $hide hidden} and sent a poke"
SMOKE
if unshare -rm true 2>/dev/null; then
  unshare -rm bash "$stage/smoke.sh" "$stage" "$src"
else
  echo "note: no mount namespace here, so the source tree stays visible to the program"
  bash "$stage/smoke.sh" "$stage"
fi
echo "package check passed: $deb"
