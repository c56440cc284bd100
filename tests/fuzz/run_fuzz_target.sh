#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs one fuzz target and, when it fails, prints each input it left behind (a crash, a leak, a
# hang, a disagreement), so that a run on another machine shows what to keep as a seed.
# Usage: run_fuzz_target.sh <fuzzer> <artifact folder> <seed folder> <libFuzzer arguments...>
set -uo pipefail
fuzzer=$1 artifacts=$2 seeds=$3
shift 3
rm -f "$artifacts"/*
"$fuzzer" "$@"
status=$?
if ((status != 0)); then
    for input in "$artifacts"/*; do
        [[ -f $input ]] || continue
        echo "fuzz: failing input $input:"
        python3 -c 'import sys; print(repr(open(sys.argv[1], "rb").read()))' "$input"
        echo "fuzz: once fixed or named as a tolerance, keep it: cp $input $seeds/<what-it-shows>"
    done
fi
exit "$status"
