#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when an include or a link points up the layers, or when a system's code leaves its folder:
#   app -> ui -> resolver -> platform/fetch -> platform/core
#                ui -> platform/widgets -> platform/core
# resolver and platform/fetch see no widget code, platform/widgets no network. Network code
# (sockets, TLS, host lookups, proxies) is platform/fetch's alone, and uses no Qt. The shared code
# of every layer sees neither Qt nor Windows: Qt headers are included only in a qt/ folder
# (QtCore in platform/core/qt, QtGui and QtWidgets in platform/widgets/qt), Windows headers only
# in a win32/ folder, and neither folder includes the other's. Linux's code that is not Qt's
# (libsecret, GLib, OpenSSL, libproxy) lies in a linux/ folder and includes no Qt. The system's own
# network headers (POSIX sockets, poll, eventfd) are for Linux's folders (linux/, qt/) alone:
# shared code sees no socket. A shared header may pick its system's part, as
# platform/core/WindowsApi.h does, by including the header of its own name in qt/ or win32/.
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
    [resolver]="platform/core platform/fetch resolver"
    [ui]="platform/core platform/fetch platform/widgets resolver ui"
    [app]="platform/core platform/fetch platform/widgets resolver ui app"
)
# The Qt modules the qt/ folder of each layer may use; shared code may use none.
declare -A qtModules=(
    [platform/core]="QtCore"
    [platform/widgets]="QtCore QtGui QtWidgets"
)
declare -A libraries=(
    [platform/core]=quorbel_platform_core
    [platform/fetch]=quorbel_fetch
    [platform/widgets]=quorbel_platform_widgets
    [resolver]=quorbel_resolver
    [ui]=quorbel_ui
)
# Headers of the Windows SDK the program may come to use; only win32/ folders include them.
windowsHeaders='^(windows|windef|winbase|winuser|wingdi|winnt|winerror|winsock2?|ws2tcpip|wininet|winhttp|objbase|ole2|oleauto|olectl|unknwn|combaseapi|commctrl|commdlg|shellapi|shlobj|shlwapi|msxml[0-9]*|xmllite|urlmon|comdef|comutil|atlbase|wincred)\.h$'
# Headers of Linux's own libraries (libproxy's is proxy.h); only linux/ folders include them.
linuxHeaders='^((libsecret|glib|gio|gobject)(-[0-9.]+)?(/|\.h$)|openssl/|proxy\.h$)'
# Linux's own network headers; only its folders include them.
posixNetworkHeaders='^(sys/socket|sys/eventfd|sys/poll|poll|netdb|arpa/inet|netinet/[a-z0-9_]+)\.h$'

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

# The module of every Qt header, by its class name (<QWidget>) and its file name (<qwidget.h>).
declare -A headerModule=()
for moduleDir in "$qtHeaders"/Qt*/; do
    module=${moduleDir%/}
    module=${module##*/}
    for header in "$moduleDir"Q* "$moduleDir"q*.h; do
        [[ -f $header ]] || continue
        name=${header##*/}
        [[ $name == Q* && $name == *.* ]] && continue
        headerModule[$name]=$module
    done
done

# The system a file's code is for: the qt/ or win32/ folder it lies in, or none when shared.
systemOf() {
    case /$1 in
    */qt/*) echo qt ;;
    */win32/*) echo win32 ;;
    */linux/*) echo linux ;;
    *) echo shared ;;
    esac
}

for layer in "${!allowed[@]}"; do
    [[ -d $layer ]] || continue
    while IFS= read -r -d '' file; do
        system=$(systemOf "$file")
        # A reader knows a system's file from its first lines, wherever it is opened.
        if [[ $layer == platform/* && $system != shared ]] && ! head -n 3 "$file" | grep -qx '// system'
        then
            fail "$file: a file of the $system folder without its // system marker"
        fi
        while IFS=: read -r line text; do
            if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
                target=${BASH_REMATCH[1]}
                ok=0
                # Only the first level below a layer's folder decides: platform/widgets is not
                # platform.
                for prefix in ${allowed[$layer]}; do
                    [[ $target == "$prefix"/* ]] && ok=1
                done
                ((ok)) || fail "$file:$line: $layer includes \"$target\""
                targetSystem=$(systemOf "$target")
                if [[ $targetSystem != shared && $targetSystem != "$system" ]]; then
                    picksItsPart=0
                    [[ $system == shared &&
                        $target == "${file%/*}/$targetSystem/${file##*/}" ]] && picksItsPart=1
                    ((picksItsPart)) ||
                        fail "$file:$line: $system code includes \"$target\" of $targetSystem"
                fi
            elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
                target=${BASH_REMATCH[1]}
                module=
                if [[ $target == Qt*/* ]]; then
                    module=${target%%/*}
                elif [[ -n ${headerModule[$target]:-} ]]; then
                    module=${headerModule[$target]}
                fi
                if [[ -n $module ]]; then
                    if [[ $system != qt ]]; then
                        fail "$file:$line: $system code includes <$target> of $module"
                    elif [[ " ${qtModules[$layer]:-} " != *" $module "* ]]; then
                        fail "$file:$line: $layer includes <$target> of $module"
                    fi
                fi
                shopt -s nocasematch
                if [[ ${target##*/} =~ $windowsHeaders && $system != win32 ]]; then
                    fail "$file:$line: $system code includes <$target> of Windows"
                fi
                shopt -u nocasematch
                if [[ $target =~ $linuxHeaders && $system != linux ]]; then
                    fail "$file:$line: $system code includes <$target> of Linux's libraries"
                fi
                if [[ $target =~ $posixNetworkHeaders && $system != linux && $system != qt ]]; then
                    fail "$file:$line: $system code includes <$target> of Linux's network"
                fi
            fi
        done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include' "$file" || true)
    done < <(find "$layer" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.h.in' \) -print0)
done

# Links: a layer's library names no library of a layer it may not include, and no Qt module
# its qt/ folder may not use.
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
    for module in $(grep -oE 'Qt6::[A-Za-z]+' <<<"$linked" | sort -u); do
        [[ " ${qtModules[$layer]:-} " == *" Qt${module#Qt6::} "* ]] ||
            fail "$cmakeFile: ${libraries[$layer]} links $module"
    done
done

if ((failures)); then
    echo "check-layers: $failures include(s) or link(s) point up the layers or out of a system" >&2
    exit 1
fi
echo "check-layers: includes and links point down the layers and stay in their system"
