#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows test program under Wine: in the build's own scratch prefix (made once, with no
# dialog; see environment.sh), on a private X server of its own unless QUORBEL_KEEP_DISPLAY is
# set, and waits for every process of the prefix to end. Tests therefore run one at a time: each
# starts and ends the prefix's Wine processes.
# CTest calls it as the cross-compiling emulator: run.sh program.exe [arguments...]
set -euo pipefail

program=$1
source "$(dirname "$0")/environment.sh"
build_dir=$(quorbel_build_dir_of "$program")
quorbel_wine_of "$build_dir"
quorbel_where_wine_runs "$0" "$@"
shift
quorbel_wine_prefix "$build_dir"

if [[ -z ${QUORBEL_KEEP_DISPLAY:-} ]]; then
    display_folder=$(mktemp -d)
    trap 'kill ${xvfb:-} 2>/dev/null; rm -rf "$display_folder"' EXIT
    quorbel_private_display "$display_folder"
fi

status=0
"$wine" "$program" "$@" || status=$?
"$wineserver" -w
exit $status
