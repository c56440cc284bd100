#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows release's figures under Wine: the sizes of quorbel.exe and of its installer beside
# their limit, then the start-up time and peak memory of quorbel.exe beside a minimal window
# with the same controls (bench_startup.exe), in the build's test prefix on a private X server.
# Usage: startup.sh [-n runs] <win32 build dir> <cpack>
#   e.g. bash bench/win32/startup.sh build/win32 cpack   (or: cmake --build build/win32
#   --target run_bench_startup)
set -euo pipefail

runs=30
if [[ ${1:-} == -n ]]; then
    runs=$2
    shift 2
fi
if (($# != 2)); then
    echo "usage: ${0##*/} [-n runs] <win32 build dir> <cpack>" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
cpack=$2
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$cpack" --config "$build/CPackConfig.cmake" -G NSIS -B "$scratch" >/dev/null
setup=$(find "$scratch" -maxdepth 1 -name 'quorbel-*-win32-setup.exe' -print -quit)
[[ -n $setup ]] || { echo "cpack made no installer" >&2; exit 1; }
size() {
    awk -v name="$1" -v bytes="$(stat -c %s "$2")" \
        'BEGIN { printf "%s: %.3f MiB (limit 1 MiB)\n", name, bytes / 1048576 }'
}
size "quorbel.exe size" "$build/app/quorbel.exe"
size "installer size" "$setup"

# Wine's Z: drive is the Unix root.
windows() { echo "Z:${1//\//\\}"; }
bash "$here/../../tests/wine/run.sh" "$build/bench/win32/bench_startup.exe" "$runs" \
    "$(windows "$build/app/quorbel.exe")" "$(windows "$build/bench/win32/minimal_window.exe")"
