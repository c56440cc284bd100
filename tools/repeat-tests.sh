#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a built preset's suite again and again under load, to bring out the failures that one run
# in many shows (a race, a wait too short for a busy machine), and prints at the end how often each
# test failed and in which runs.
# Usage: repeat-tests.sh [-j JOBS] [--busy LOOPS] PRESET RUNS [CTEST ARGUMENTS...]
#   -j JOBS       tests at once (ctest -j), beside each other's load: 6 unless given
#   --busy LOOPS  that many busy loops beside the tests for the whole time, taking cores from them
#   Each run's output goes to build/PRESET/repeat-tests/run-N.log; exit status 1 if any run failed.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=6 busy=0
while (($#)); do
    case $1 in
    -j) jobs=$2 && shift 2 ;;
    -j*) jobs=${1#-j} && shift ;;
    --busy) busy=$2 && shift 2 ;;
    -*) echo "repeat-tests: unknown option $1" >&2 && exit 2 ;;
    *) break ;;
    esac
done
if (($# < 2)) || ! [[ $2 =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: repeat-tests.sh [-j JOBS] [--busy LOOPS] PRESET RUNS [CTEST ARGUMENTS...]" >&2
    exit 2
fi
preset=$1 runs=$2
shift 2
build=build/$preset
[[ -f $build/CTestTestfile.cmake ]] ||
    { echo "repeat-tests: $build is not built (cmake --preset $preset, then cmake --build --preset $preset)" >&2 && exit 1; }

logs=$build/repeat-tests
rm -rf "$logs"
mkdir -p "$logs"
loops=()
stop_loops() {
    local loop
    for loop in "${loops[@]}"; do
        kill "$loop" 2>/dev/null || true
    done
}
trap stop_loops EXIT
for ((loop = 0; loop < busy; loop++)); do
    bash -c 'while :; do :; done' &
    loops+=($!)
done

# test name -> the runs it failed in
declare -A failed_in
failed_runs=0
started=$(date +%s)
for ((run = 1; run <= runs; run++)); do
    log=$logs/run-$run.log
    # CTest leaves this list only when a test failed; an old one must not be read as this run's.
    rm -f "$build/Testing/Temporary/LastTestsFailed.log"
    run_started=$(date +%s)
    status=0
    ctest --preset "$preset" -j "$jobs" "$@" >"$log" 2>&1 || status=$?
    summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1 || true)
    echo "run $run/$runs: ${summary:-no summary (exit $status)}, $(($(date +%s) - run_started)) s"
    ((status == 0)) && continue
    ((++failed_runs))
    if [[ -f $build/Testing/Temporary/LastTestsFailed.log ]]; then
        while IFS=: read -r _ name; do
            failed_in[$name]+=" $run"
        done <"$build/Testing/Temporary/LastTestsFailed.log"
    else
        failed_in["(ctest itself, exit $status)"]+=" $run"
    fi
done

echo "== $preset: $runs runs at -j$jobs with $busy busy loops, $(($(date +%s) - started)) s;" \
    "$failed_runs failed"
((failed_runs)) || exit 0
while IFS= read -r name; do
    read -ra in <<<"${failed_in[$name]}"
    echo "$name: failed ${#in[@]} of $runs (runs ${in[*]}; logs $logs/run-N.log)"
done < <(printf '%s\n' "${!failed_in[@]}" | sort)
exit 1
