#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the README's screenshots again: docs/main-window.png and docs/transfer-view.png, drawn by
# the program's own windows on Qt's offscreen platform (no display needed). Builds into build/
# (or the folder given as the first argument) first.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
cmake -S . -B "$dir" >/dev/null
jobs=$(nproc); ((jobs > 8)) && jobs=8
cmake --build "$dir" -j"$jobs" --target quorax-screenshots
QT_QPA_PLATFORM=offscreen "$dir/quorax-screenshots" docs
echo "Wrote docs/main-window.png and docs/transfer-view.png"
