#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows release as a user gets it, in a scratch Wine prefix of its own on a private X
# server: cpack makes the zip and the installer; the zip holds exactly the program, LICENSE and
# README.txt (CR LF); the executable reads back its version block and manifest and imports
# Windows' own DLLs only; the installer speaks Russian to a Russian user and English to others; a
# silent install puts the program, the Start-menu shortcut and the
# Uninstall entry in place, the shortcut starts the program's window, a second install upgrades
# where the first one went, and the silent uninstall leaves nothing behind.
# Where this Wine cannot place a program that has no relocations at its base (the installer's
# stub has none), the installer's runs are left out and it ends with 77, which CTest reports as a
# skip: Debian 13's Wine loader is position-independent, and under qemu-i386 it is itself loaded
# at 0x400000.
# Usage: validate_windows_release.sh <cpack> <build dir> <objdump> <read_resources.exe>
#                                    <file version> <product version> <fixed_base_probe.exe>
set -euo pipefail

cpack=$1 build=$2 objdump=$3 reader=$4 file_version=$5 product_version=$6 fixed_probe=$7
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine/environment.sh"
quorbel_wine_of "$build"
quorbel_where_wine_runs "$0" "$@"
scratch=$(mktemp -d)
failures=0
xvfb=

cleanup() {
    # Each step on its own: under set -e, one that fails would end the clean-up there.
    if [[ -n ${wineserver:-} && -d $scratch/prefix ]]; then
        "$wineserver" -k 2>/dev/null || true
    fi
    if [[ -n $xvfb ]]; then
        kill "$xvfb" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

"$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/out" >/dev/null
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
zip=$scratch/out/quorbel-$version-win32.zip
setup=$scratch/out/quorbel-$version-win32-setup.exe
for artefact in "$zip" "$setup"; do
    [[ -f $artefact ]] || { echo "cpack made no ${artefact##*/}" >&2; exit 1; }
done

# The zip: its files and nothing else, the build's own executable, texts with CR LF.
entries=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
[[ $entries == "LICENSE README.txt quorbel.exe " ]] || fail "the zip holds: $entries"
unzip -q "$zip" -d "$scratch/zip"
cmp -s "$scratch/zip/quorbel.exe" "$build/app/quorbel.exe" ||
    fail "the zip's quorbel.exe is not the one built"
for text in LICENSE README.txt; do
    file=$scratch/zip/$text
    [[ -f $file ]] || continue
    if [[ $(grep -c $'\r$' "$file") != $(wc -l <"$file") || -n $(tail -c 1 "$file" | tr -d '\n') ]]
    then
        fail "$text in the zip has a line that does not end in CR LF"
    fi
done
bash "$here/validate_windows_executable.sh" "$objdump" "$scratch/zip/quorbel.exe" >/dev/null ||
    fail "the zip's quorbel.exe is not a Windows-only PE32 GUI program (above)"

quorbel_private_display "$scratch"
QUORBEL_WINEPREFIX=$scratch/prefix quorbel_wine_prefix "$build"

# windows PATH: the Unix path of a Windows one in the prefix.
unixPath() { "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
expand() { "$wine" cmd /c echo "$1" 2>/dev/null | tr -d '\r'; }
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorbel'
# value NAME: the data of the Uninstall entry's value NAME, empty when there is none.
value() {
    "$wine" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
run() {
    local status=0
    "$wine" "$@" >/dev/null 2>&1 || status=$?
    "$wineserver" -w
    return "$status"
}

default_dir="$(expand '%LOCALAPPDATA%')\\Programs\\Quorbel"
shortcut="$(expand '%APPDATA%')\\Microsoft\\Windows\\Start Menu\\Programs\\Quorbel.lnk"
shortcut_file=$(unixPath "$shortcut")

# installedIn DIR: the program, its texts, its uninstaller, the shortcut and the Uninstall entry
# are there, for an install into the Windows folder DIR.
installedIn() {
    local dir=$1 folder
    folder=$(unixPath "$dir")
    local files
    files=$(ls "$folder" 2>/dev/null | tr '\n' ' ')
    [[ $files == "LICENSE README.txt quorbel.exe uninstall.exe " ]] ||
        fail "$dir holds: $files"
    cmp -s "$folder/quorbel.exe" "$build/app/quorbel.exe" ||
        fail "the installed quorbel.exe is not the one built"
    [[ -f $shortcut_file ]] || fail "no shortcut $shortcut"
    grep -aqF "$dir\\quorbel.exe" "$shortcut_file" 2>/dev/null ||
        fail "the shortcut does not point at $dir\\quorbel.exe"

    local -A expected=(
        [DisplayName]=Quorbel
        [DisplayVersion]=$version
        [DisplayIcon]="$dir\\quorbel.exe,0"
        [Publisher]="The Quorbel developers"
        [InstallLocation]=$dir
        [UninstallString]="\"$dir\\uninstall.exe\""
        [QuietUninstallString]="\"$dir\\uninstall.exe\" /S"
    )
    local name actual
    for name in "${!expected[@]}"; do
        actual=$(value "$name")
        [[ $actual == "${expected[$name]}" ]] ||
            fail "Uninstall entry: $name is '$actual', not '${expected[$name]}'"
    done
    # In KiB: what the folder holds, give or take the rounding of each file.
    local size kib
    size=$(value EstimatedSize)
    kib=$((($(find "$folder" -type f -printf '%s+') 0) / 1024))
    if [[ ! $size =~ ^0x[0-9a-f]+$ ]] || ((size < kib || size > kib + 8)); then
        fail "Uninstall entry: EstimatedSize is '$size', for $kib KiB of files"
    fi
}

# gone DIR: the uninstaller left nothing of an install into DIR.
gone() {
    local folder
    folder=$(unixPath "$1")
    [[ ! -e $folder ]] || fail "$1 is still there after the uninstall: $(ls -A "$folder")"
    [[ ! -e $shortcut_file ]] || fail "the shortcut is still there after the uninstall"
    "$wine" reg query "$key" >/dev/null 2>&1 && fail "the Uninstall entry is still there"
    return 0
}

# speaks LOCALE TITLE: the installer, started by a user of that locale, opens its window under
# that title; it is then ended, before it installs anything.
speaks() {
    LC_ALL=$1 "$wine" "$setup" >/dev/null 2>&1 &
    local installer=$! window title=
    if window=$(quorbel_wait_for_window 'Quorbel'); then
        title=$(xdotool getwindowname "$window")
    fi
    # Fails where the installer, and with it the prefix's server, has already ended.
    "$wineserver" -k || true
    wait "$installer" || true
    [[ $title == "$2"* ]] || fail "under $1 the installer's window is '$title', not '$2'"
}

# startsFromShortcut: the Start-menu shortcut opens the program's window, which Alt+F4 closes.
startsFromShortcut() {
    "$wine" start "$shortcut" >/dev/null 2>&1
    local window
    if ! window=$(quorbel_wait_for_window); then
        fail "the shortcut showed no window named Quorbel"
        "$wineserver" -k || true
        return
    fi
    xdotool windowfocus --sync "$window" key alt+F4
    timeout 30 "$wineserver" -w || { fail "the program did not end when closed"; "$wineserver" -k || true; }
}

if ! placed=$("$wine" "$fixed_probe" 2>&1); then
    ((failures == 0)) || exit 1
    loader=$wine
    echo "validate_windows_release: the zip is as expected; the installer's runs are left out:" \
        "this Wine cannot start a program that has no relocations at its base, as the installer's" \
        "stub is ($(grep -o 'status c[0-9a-f]*' <<<"$placed" | head -n 1 || true); its loader" \
        "$loader: $(readelf -h "$loader" 2>/dev/null | sed -n 's/^ *Type: *//p'), ia32" \
        "${QUORBEL_IA32:-native})"
    exit 77
fi

speaks ru_RU.UTF-8 'Установка Quorbel'
speaks C.UTF-8 'Quorbel Setup'

run "$setup" /S || fail "the silent install ended with status $?"
installedIn "$default_dir"
installed=$(unixPath "$default_dir")/quorbel.exe
resources=$("$wine" "$reader" "$default_dir\\quorbel.exe" 2>&1 | tr -d '\r') ||
    fail "read_resources: $resources"
for line in "FILEVERSION $file_version" "PRODUCTVERSION $product_version" \
    "FileVersion $file_version" "ProductVersion $product_version" "ProductName Quorbel"; do
    grep -qxF "$line" <<<"$resources" || fail "the version block lacks '$line'"
done
manifest=$(sed '1,/^MANIFEST$/d' <<<"$resources")
xpath() { xmllint --xpath "$1" - <<<"$manifest" 2>/dev/null; }
[[ $(xpath "string(//*[local-name()='dependentAssembly']/*[local-name()='assemblyIdentity'][@name='Microsoft.Windows.Common-Controls']/@version)") == 6.0.0.0 ]] ||
    fail "the manifest does not ask for Common Controls 6.0.0.0"
[[ $(xpath "string(//*[local-name()='requestedExecutionLevel']/@level)") == asInvoker ]] ||
    fail "the manifest does not run the program asInvoker"
[[ -f $installed ]] && startsFromShortcut

run "$setup" /S || fail "the install over the first one ended with status $?"
installedIn "$default_dir"
run "$(unixPath "$default_dir")/uninstall.exe" /S || fail "the silent uninstall ended with status $?"
gone "$default_dir"

# An install where the user chose: the next one upgrades it there, not in the default folder.
chosen='C:\Utilities\Quorbel'
run "$setup" /S "/D=$chosen" || fail "the install into $chosen ended with status $?"
run "$setup" /S || fail "the upgrade of the install in $chosen ended with status $?"
installedIn "$chosen"
[[ ! -e $(unixPath "$default_dir") ]] || fail "the upgrade went to $default_dir, not to $chosen"
run "$(unixPath "$chosen")/uninstall.exe" /S || fail "the uninstall from $chosen ended with status $?"
gone "$chosen"

((failures == 0)) || exit 1
echo "validate_windows_release: zip, installer, upgrade and uninstall as expected"
