#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the desktop component of a build tree into a scratch prefix and validates the files
# there, so that the install rules are checked along with the files themselves.
# Usage: validate_packaging.sh <cmake> <build dir> <application id>
set -euo pipefail

cmake=$1 build=$2 id=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix" --component desktop >/dev/null
if [[ -z $(find "$prefix" -type f -print -quit) ]]; then
    echo "the build installs nothing in the desktop component: is packaging/ part of it?" >&2
    exit 1
fi

desktop=$prefix/share/applications/$id.desktop
icon=$prefix/share/icons/hicolor/scalable/apps/$id.svg
metainfo=$prefix/share/metainfo/$id.metainfo.xml
for file in "$desktop" "$icon" "$metainfo"; do
    [[ -f $file ]] || { echo "not installed: ${file#"$prefix"/}" >&2; exit 1; }
done

failed=0

# The validator exits 0 on warnings; only hints are acceptable.
report=$(desktop-file-validate "$desktop" 2>&1) || failed=1
if grep -qE ': (error|warning): ' <<<"$report"; then
    failed=1
fi
[[ -z $report ]] || echo "$report"

# --strict fails on warnings and infos too; pedantic notes (the mixed-case id) still pass.
# AppStream 1.0 reads the developer as <developer>, which replaced <developer_name>; before 1.0
# (Debian 12's 0.16) that element is unknown, and its note of it is the one let through there.
appstream_version=$(appstreamcli --version | grep -oE '[0-9]+(\.[0-9]+)+' | head -n 1)
appstream_strict() { # validate|validate-tree, what it validates
    if ((${appstream_version%%.*} >= 1)); then
        appstreamcli "$1" --no-net --strict "$2"
        return
    fi
    local report issues
    report=$(appstreamcli "$1" --no-net --strict "$2" 2>&1) && { echo "$report"; return; }
    echo "$report"
    issues=$(grep -E '^ *[EWI]: ' <<<"$report") || return 1
    ! grep -qvE '^ *I: [^ ]+ unknown-tag developer$' <<<"$issues"
}
appstream_strict validate "$metainfo" || failed=1
# The tree check ties the metainfo to its launchable desktop entry.
appstream_strict validate-tree "$prefix" || failed=1

# Each name the desktop entry refers to must match what is installed and what the metainfo
# says it provides.
[[ $(sed -n 's/^Icon=//p' "$desktop") == "$id" ]] || { echo "Icon= is not $id" >&2; failed=1; }
binary=$(sed -n 's:.*<binary>\(.*\)</binary>.*:\1:p' "$metainfo")
[[ -n $binary && $(sed -n 's/^Exec=//p' "$desktop") == "$binary"* ]] ||
    { echo "Exec= does not start the binary the metainfo provides ($binary)" >&2; failed=1; }

# A scalable icon: well-formed XML whose root is an SVG element with a viewBox.
if command -v xmllint >/dev/null; then
    root=$(xmllint --xpath 'local-name(/*)' "$icon") || failed=1
    namespace=$(xmllint --xpath 'namespace-uri(/*)' "$icon") || failed=1
    viewbox=$(xmllint --xpath 'string(/*/@viewBox)' "$icon") || failed=1
elif command -v python3 >/dev/null; then
    read -r root namespace viewbox < <(python3 -c '
import sys, xml.etree.ElementTree as tree
root = tree.parse(sys.argv[1]).getroot()
namespace, _, name = root.tag[1:].partition("}")
print(name, namespace, root.get("viewBox", "").replace(" ", ","))' "$icon") || failed=1
else
    echo "neither xmllint (libxml2-utils) nor python3 is there to read the icon" >&2
    exit 1
fi
if [[ ${root:-} != svg || ${namespace:-} != http://www.w3.org/2000/svg || -z ${viewbox:-} ]]; then
    echo "the icon is not a scalable SVG document" >&2
    failed=1
fi

exit "$failed"
