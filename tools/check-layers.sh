#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when an include or a link points up the layers:
#   app -> ui -> resolver -> platform/widgets -> platform/core
# resolver sits beside platform/widgets, not above it: it and platform/core see no widget code,
# neither ours nor Qt's (QtWidgets, QtGui, QtOpenGL, ...), and no network code either: that is
# platform/fetch's alone, a module the core loads at run time, which no other layer includes.
# Tests and benchmarks may use anything.
# Usage: check-layers.sh [source root]; the Qt headers are found through qmake6, or given in
# QT_HEADERS_DIR.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# What each layer may include of ours, by folder.
declare -A allowed=(
    [platform/core]="platform/core"
    [platform/fetch]="platform/core platform/fetch"
    [platform/widgets]="platform/core platform/widgets"
    [resolver]="platform/core resolver"
    [ui]="platform/core platform/widgets resolver ui"
    [app]="platform/core platform/widgets resolver ui app"
)
# The Qt modules each layer may use; the rest are refused by module and by class header.
declare -A qtModules=(
    [platform/core]="QtCore"
    [platform/fetch]="QtCore QtNetwork"
    [resolver]="QtCore"
)
declare -A libraries=(
    [platform/core]=quorbel_platform_core
    [platform/fetch]=quorbel_fetch_client
    [platform/widgets]=quorbel_platform_widgets
    [resolver]=quorbel_resolver
    [ui]=quorbel_ui
)

qtHeaders=${QT_HEADERS_DIR:-$(qmake6 -query QT_INSTALL_HEADERS 2>/dev/null || true)}
if [[ -z $qtHeaders || ! -d $qtHeaders/QtCore ]]; then
    echo "check-layers: Qt headers not found (set QT_HEADERS_DIR)" >&2
    exit 2
fi

failures=0
fail() {
    echo "check-layers: $*" >&2
    failures=$((failures + 1))
}

# Ownership of a Qt class header (<QWidget>) by module, for the modules a layer may not use.
declare -A headerModule=()
for moduleDir in "$qtHeaders"/Qt*/; do
    module=${moduleDir%/}
    module=${module##*/}
    [[ $module == QtCore ]] && continue
    for header in "$moduleDir"Q*; do
        name=${header##*/}
        [[ $name != *.* ]] && headerModule[$name]=$module
    done
done

for layer in "${!allowed[@]}"; do
    [[ -d $layer ]] || continue
    while IFS= read -r -d '' file; do
        # Only the first level below a layer's folder decides: platform/widgets is not platform.
        while IFS=: read -r line text; do
            if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
                target=${BASH_REMATCH[1]}
                ok=0
                for prefix in ${allowed[$layer]}; do
                    [[ $target == "$prefix"/* ]] && ok=1
                done
                ((ok)) || fail "$file:$line: $layer includes \"$target\""
            elif [[ -n ${qtModules[$layer]:-} &&
                $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
                target=${BASH_REMATCH[1]}
                module=
                if [[ $target == Qt*/* ]]; then
                    module=${target%%/*}
                elif [[ -n ${headerModule[$target]:-} ]]; then
                    module=${headerModule[$target]}
                fi
                if [[ -n $module && " ${qtModules[$layer]} " != *" $module "* ]]; then
                    fail "$file:$line: $layer includes <$target> of $module"
                fi
            fi
        done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include' "$file" || true)
    done < <(find "$layer" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.h.in' \) -print0)
done

# Links: a layer's library names no library of a layer it may not include.
for layer in "${!libraries[@]}"; do
    cmakeFile=$layer/CMakeLists.txt
    [[ -f $cmakeFile ]] || continue
    linked=$(tr '\n' ' ' <"$cmakeFile" |
        grep -oE "target_link_libraries\([[:space:]]*${libraries[$layer]}[^)]*\)" || true)
    for other in "${!libraries[@]}"; do
        [[ " ${allowed[$layer]} " == *" $other "* ]] && continue
        [[ $linked =~ (^|[[:space:]])${libraries[$other]}([[:space:]]|\)) ]] &&
            fail "$cmakeFile: ${libraries[$layer]} links ${libraries[$other]}"
    done
    if [[ -n ${qtModules[$layer]:-} ]]; then
        for module in $(grep -oE 'Qt6::[A-Za-z]+' <<<"$linked" | sort -u); do
            [[ " ${qtModules[$layer]} " == *" Qt${module#Qt6::} "* ]] ||
                fail "$cmakeFile: ${libraries[$layer]} links $module"
        done
    fi
done

if ((failures)); then
    echo "check-layers: $failures include(s) or link(s) point up the layers" >&2
    exit 1
fi
echo "check-layers: includes and links point down the layers"
