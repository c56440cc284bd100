#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The shipped Windows executable as Windows will load it: a PE32 GUI program for Intel 80386,
# with ASLR and DEP, importing only DLLs that Windows itself ships (the C++ runtime is linked in),
# none of those it loads on first use.
# Usage: validate_windows_executable.sh <objdump> <quorbel.exe>
set -euo pipefail
objdump=$1
exe=$2

headers=$("$objdump" -p "$exe")
failures=0
expect() {
    if ! grep -qE "$1" <<<"$headers"; then
        echo "validate_windows_executable: $exe: $2" >&2
        failures=$((failures + 1))
    fi
}
expect 'file format pei-i386' "not a PE32 executable for Intel 80386"
expect '^Subsystem[[:space:]]+00000002' "not a GUI program"
expect '^[[:space:]]+DYNAMIC_BASE' "no ASLR"
expect '^[[:space:]]+NX_COMPAT' "no DEP"

# Windows' own DLLs, as every supported version ships them.
system_dlls=(advapi32 comctl32 comdlg32 crypt32 gdi32 kernel32 msvcrt ole32 oleaut32 secur32
    shell32 shlwapi user32 uxtheme ws2_32)
system_dlls=" ${system_dlls[*]/%/.dll} "
while read -r dll; do
    if [[ $system_dlls != *" ${dll,,} "* ]]; then
        echo "validate_windows_executable: $exe imports $dll, which Windows does not ship" >&2
        failures=$((failures + 1))
    fi
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")

# What the window does not need loads on first use, through slots of the program's own.
for dll in ole32 ws2_32 secur32 crypt32 wininet winhttp; do
    if grep -qiE "^[[:space:]]*DLL Name: $dll\.dll$" <<<"$headers"; then
        echo "validate_windows_executable: $exe imports $dll.dll, which it loads on first use" >&2
        failures=$((failures + 1))
    fi
done

((failures == 0))
echo "validate_windows_executable: $exe is a PE32 GUI program importing Windows' own DLLs only"
