#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the lookup and exit paths of the test programs many times, two at a time, to catch a
# fault at exit that shows once in hundreds of runs. Not part of CI: run it by hand.
# Usage: repeat-exit-paths.sh <build dir> <runs per path>
# The build's sanitizer options (QUORBEL_SANITIZER_ENV) apply; any run that exits non-zero or
# prints a sanitizer or allocator report counts as faulty and is kept in <build dir>/exit-paths.
set -euo pipefail
build=$(cd "$1" && pwd)
runs=$2
out=$build/exit-paths
rm -rf "$out" && mkdir -p "$out"

environment=$(sed -n "s/^QUORBEL_SANITIZER_ENV:[A-Z]*=//p" "$build/CMakeCache.txt")
IFS=';' read -r -a assignments <<<"$environment"
for assignment in "${assignments[@]}"; do
    [[ -n $assignment ]] && export "${assignment?}"
done
export QT_QPA_PLATFORM=offscreen

paths=(
    "close-mid-lookup|$build/tests/test_form1 --close-during-lookup"
    "close-after-lookup|$build/tests/test_form1 --close-after-lookup"
    "lookups-then-exit|$build/tests/test_form1 enterLooksUpTheTypedName lookupsAppendInOrder"
    "worker-then-exit|$build/tests/test_uni_th sendsOneRequestWithTheEncodedName"
)
export out
runOne() {
    local name=${1%%|*} command=${1#*|} run=$2
    local log=$out/$name.$run.log
    if timeout 60 $command >"$log" 2>&1 &&
        ! grep -qE 'double free|corruption|AddressSanitizer|LeakSanitizer|ThreadSanitizer|runtime error' "$log"; then
        rm -f "$log"
    else
        echo "faulty: $name run $run ($log)"
    fi
}
export -f runOne

for path in "${paths[@]}"; do
    for ((run = 1; run <= runs; run++)); do
        printf '%s\0%s\0' "$path" "$run"
    done
done | xargs -0 -n 2 -P 2 bash -c 'runOne "$0" "$1"'

faulty=$(find "$out" -name '*.log' | wc -l)
echo "repeat-exit-paths: $((runs * ${#paths[@]})) runs, $faulty faulty"
((faulty == 0))
