#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Start-up time and peak memory of a program's window beside a reference window.
#
# Usage: startup.sh [-n runs] <program> <reference>
#   e.g. startup.sh build/default/bench/quorbel_startup_probe build/default/bench/minimal_window
#
# Each executable is started `runs` times (30 unless told), the two in turn, so that a change in
# the machine's load falls on both. Each run gets its launch time in QUORBEL_BENCH_START_US
# (CLOCK_REALTIME, microseconds, read by the shell just before exec) and must print, once its
# window is first exposed and painted, a line
#     startup_us <microseconds since launch> peak_rss_kib <ru_maxrss>
# and quit; bench/minimal_window.cpp shows how. The runs go under the offscreen platform, and
# once more under a virtual X server when xvfb-run is installed. The ratios are program over
# reference, of the medians and, the steadier figure, the median of each run's pair.
set -euo pipefail

runs=30
# Beside a window with nothing behind it, the program's own may cost this much more.
limit=1.03
if [[ ${1:-} == -n ]]; then
    runs=$2
    shift 2
fi
platform=offscreen
if [[ ${1:-} == --platform ]]; then # used by this script itself, under xvfb-run
    platform=$2
    shift 2
fi
if (($# != 2)) || [[ ! -x $1 || ! -x $2 ]]; then
    echo "usage: ${0##*/} [-n runs] <program> <reference>" >&2
    exit 2
fi
program=$1 reference=$2

# Qt complains on stderr without a runtime directory; one of our own keeps both runs equal.
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"

# Prints "<startup_us> <peak_rss_kib>" of one run.
measure() {
    local output
    # The clock is read in the subshell that then becomes the program, so the fork is not counted.
    output=$(QT_QPA_PLATFORM=$platform XDG_RUNTIME_DIR=$runtime \
        QUORBEL_BENCH_START_US=${EPOCHREALTIME//[!0-9]/} exec "$1" </dev/null) || {
        echo "${1##*/} failed with status $?" >&2
        return 1
    }
    local line startup peak
    line=$(grep -E '^startup_us [0-9]+ peak_rss_kib [0-9]+$' <<<"$output" | tail -n 1) || {
        echo "${1##*/} printed no startup_us line; it printed: $output" >&2
        return 1
    }
    read -r _ startup _ peak <<<"$line"
    echo "$startup $peak"
}

median() {
    sort -n | awk '{ value[NR] = $1 }
        END { print (NR % 2) ? value[(NR + 1) / 2] : (value[NR / 2] + value[NR / 2 + 1]) / 2 }'
}

series() {
    local results
    results=$(mktemp -d)
    measure "$program" >/dev/null # the first start fills the page cache; it is not counted
    measure "$reference" >/dev/null
    # Which of the two goes first swaps every run, so that a cost that falls on the first or the
    # second start of a pair falls on both.
    for ((run = 0; run < runs; ++run)); do
        if ((run % 2 == 0)); then
            measure "$program" >>"$results/program"
            measure "$reference" >>"$results/reference"
        else
            measure "$reference" >>"$results/reference"
            measure "$program" >>"$results/program"
        fi
    done

    local name
    local -A starts peaks
    for name in program reference; do
        starts[$name]=$(cut -d' ' -f1 "$results/$name" | median)
        peaks[$name]=$(cut -d' ' -f2 "$results/$name" | median)
    done
    # The runs of a pair are next to each other in time: the median of their ratios is the least
    # moved by a change of the machine's load during the series.
    local pairStart pairPeak
    pairStart=$(paste -d' ' "$results/program" "$results/reference" | awk '{ print $1 / $3 }' | median)
    pairPeak=$(paste -d' ' "$results/program" "$results/reference" | awk '{ print $2 / $4 }' | median)
    rm -rf "$results"

    echo "$platform, $runs runs each, medians"
    printf '  %-24s start %8s us   peak memory %7s KiB\n' \
        "${program##*/}" "${starts[program]}" "${peaks[program]}" \
        "${reference##*/}" "${starts[reference]}" "${peaks[reference]}"
    awk -v a="${starts[program]}" -v b="${starts[reference]}" -v limit="$limit" -v p="$platform" \
        'BEGIN { printf "%s start ratio, of the medians: %.3f x (limit %s x)\n", p, a / b, limit }'
    awk -v a="$pairStart" -v limit="$limit" -v p="$platform" \
        'BEGIN { printf "%s start ratio, median of pairs: %.3f x (limit %s x)\n", p, a, limit }'
    awk -v a="${peaks[program]}" -v b="${peaks[reference]}" -v limit="$limit" -v p="$platform" \
        'BEGIN { printf "%s peak memory ratio, of the medians: %.3f x (limit %s x)\n", p, a / b, limit }'
    awk -v a="$pairPeak" -v limit="$limit" -v p="$platform" \
        'BEGIN { printf "%s peak memory ratio, median of pairs: %.3f x (limit %s x)\n", p, a, limit }'
}

series
if [[ $platform == offscreen ]] && command -v xvfb-run >/dev/null; then
    # One X server for the whole series: its own start-up is no part of either program's.
    xvfb-run -a "$0" -n "$runs" --platform xcb "$program" "$reference"
fi
