#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows test program under Wine: in the build's own scratch prefix (made once, with no
# dialog), on a private X server of its own, and waits for every process of the prefix to end.
# Tests therefore run one at a time: each starts and ends the prefix's Wine processes.
# CTest calls it as the cross-compiling emulator: run.sh program.exe [arguments...]
set -euo pipefail

program=$1
shift
build_dir=$(cd "$(dirname "$program")" && pwd)
while [[ $build_dir != / && ! -f $build_dir/CMakeCache.txt ]]; do
    build_dir=$(dirname "$build_dir")
done

export WINEPREFIX=${QUORBEL_WINEPREFIX:-$build_dir/wine-prefix}
export WINEDEBUG=-all
# Without these Wine offers to install Mono and Gecko, which nothing here needs.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
# Called by path: Debian's wine and wineserver scripts prefer 32-bit Wine once it is installed.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64

(
    flock 9
    if [[ ! -f $WINEPREFIX/.quorbel-ready ]]; then
        rm -rf "$WINEPREFIX"
        "$wine" wineboot -i >/dev/null 2>&1
        "$wineserver" -w
        touch "$WINEPREFIX/.quorbel-ready"
    fi
) 9>"$build_dir/wine-prefix.lock"

if [[ -z ${QUORBEL_KEEP_DISPLAY:-} ]]; then
    Xvfb -displayfd 7 -nolisten tcp -screen 0 1024x768x24 7>"$build_dir/.xvfb-display.$$" \
        >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill $xvfb 2>/dev/null; rm -f "$build_dir/.xvfb-display.$$"' EXIT
    for _ in $(seq 100); do
        [[ -s $build_dir/.xvfb-display.$$ ]] && break
        sleep 0.05
    done
    export DISPLAY=:$(cat "$build_dir/.xvfb-display.$$")
fi

status=0
"$wine" "$program" "$@" || status=$?
"$wineserver" -w
exit $status
