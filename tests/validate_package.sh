#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the .deb from a build tree, unpacks it into a scratch root and checks it as a
# distribution would: the desktop entry starts the installed program, the network module lies
# where the program looks for it and only the module needs TLS (libssl), the program links no
# libsecret (it loads it when an access key is first needed) and recommends it, nor libproxy (loaded
# with the first connection) and recommends it, no dependency is listed twice, and Debian's package checker reports no error and, for a hardened build, no hardening
# flag missing.
# Usage: validate_package.sh <cpack> <build dir> <hardened|unhardened> <module from the program's folder>
set -euo pipefail

cpack=$1 build=$2 hardening=$3 relative=$4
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

# The program finds its network module by a path relative to its own folder, the one it is built
# with.
module=$(realpath -m "$root/usr/bin/$relative")
[[ -f $module ]] ||
    { echo "/usr/bin/quorbel looks for its module at '$relative', which the package lacks" >&2; failed=1; }
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
if needed "$root/usr/bin/quorbel" | grep -qE '^lib(ssl|crypto|Qt6Network)'; then
    echo "/usr/bin/quorbel links TLS or QtNetwork, which only its module should" >&2
    failed=1
fi
if [[ -f $module ]] && ! needed "$module" | grep -q '^libssl'; then
    echo "${module#"$root"} does not link libssl" >&2
    failed=1
fi
if [[ -f $module ]] && needed "$module" | grep -q '^libQt6Network'; then
    echo "${module#"$root"} links QtNetwork, which the fetch does not use" >&2
    failed=1
fi

if needed "$root/usr/bin/quorbel" | grep -qE '^lib(secret|gio)'; then
    echo "/usr/bin/quorbel links libsecret or GIO, which it should load when first needed" >&2
    failed=1
fi
if ! dpkg-deb -f "$package" Recommends | tr ',' '\n' | grep -qE '^ *libsecret-1-0( |$)'; then
    echo "the package does not recommend libsecret-1-0, through which the access key is kept" >&2
    failed=1
fi

# libproxy in the same way, with the first connection: neither the program nor its module
# links it.
for binary in "$root/usr/bin/quorbel" "$module"; do
    if [[ -f $binary ]] && needed "$binary" | grep -q '^libproxy'; then
        echo "${binary#"$root"} links libproxy, which the fetch should load when first needed" >&2
        failed=1
    fi
done
if ! dpkg-deb -f "$package" Recommends | tr ',' '\n' | grep -qE '^ *libproxy1v5( |$)'; then
    echo "the package does not recommend libproxy1v5, through which the desktop's proxy is read" >&2
    failed=1
fi

depends=$(dpkg-deb -f "$package" Depends)
duplicates=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//' | sort | uniq -d)
[[ -z $duplicates ]] || { echo "Depends lists more than once: $duplicates" >&2; failed=1; }

# lintian warns that root should not run it; that line is not about the package. Errors and
# warnings fail the check, and in a hardened build so does any note (I:) of a hardening flag
# missing; other notes are shown only.
report=$(lintian --display-info --tag-display-limit 0 "$package" 2>&1 |
    grep -v 'running with root privileges') || true
[[ -z $report ]] || echo "$report"
failing='^(E|W): '
[[ $hardening == hardened ]] && failing+='|^I: [^ ]+ hardening-'
if grep -qE "$failing" <<<"$report"; then
    failed=1
fi

exit "$failed"
