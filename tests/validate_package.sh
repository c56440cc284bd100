#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the .deb from a build tree, unpacks it into a scratch root and checks it as a
# distribution would: the desktop entry starts the installed program, no dependency is listed
# twice, and Debian's package checker reports no error.
# Usage: validate_package.sh <cpack> <build dir>
set -euo pipefail

cpack=$1 build=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/out" >/dev/null
package=$(find "$scratch/out" -maxdepth 1 -name '*.deb' -print -quit)
[[ -n $package ]] || { echo "cpack made no .deb" >&2; exit 1; }

root=$scratch/root
dpkg-deb -x "$package" "$root"
failed=0

for desktop in "$root"/usr/share/applications/*.desktop; do
    program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    # A bare name is looked up on PATH, where the package puts its programs in /usr/bin.
    [[ $program == /* ]] || program=/usr/bin/$program
    [[ -x $root$program ]] ||
        { echo "${desktop#"$root"}: Exec= names $program, which the package does not install" >&2; failed=1; }
done

depends=$(dpkg-deb -f "$package" Depends)
duplicates=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//' | sort | uniq -d)
[[ -z $duplicates ]] || { echo "Depends lists more than once: $duplicates" >&2; failed=1; }

# lintian warns that root should not run it; that line is not about the package.
report=$(lintian --tag-display-limit 0 "$package" 2>&1 | grep -v 'running with root privileges') || true
[[ -z $report ]] || echo "$report"
if grep -q '^E: ' <<<"$report"; then
    failed=1
fi

exit "$failed"
