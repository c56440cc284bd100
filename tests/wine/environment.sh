# SPDX-License-Identifier: MIT
# Sourced by the scripts that run Windows programs for the tests: the Wine of the build's own
# architecture (quorbel_wine_prefix picks it), in a scratch prefix of the build folder, made once
# and with no dialog.

export WINEDEBUG=-all
# Without these Wine offers to install Mono and Gecko, which nothing here needs, and mirrors each
# Windows shortcut made into the desktop's menus of the machine itself.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="

# quorbel_wine_of BUILD_DIR: sets wine and wineserver, and exports WINEARCH, for the build's
# architecture: 32-bit Wine for the shipped i686 program, 64-bit Wine for an x86_64 build. Both
# are called by path, since Debian's wine script would run a 64-bit program in the wrong Wine.
quorbel_wine_of() {
    # The compiler itself is not always in the cache (a toolchain file's setting may stay out of
    # it); the tools found beside it are.
    if grep -q '^CMAKE_[A-Z_]*:FILEPATH=.*x86_64-w64-mingw32' "$1/CMakeCache.txt"; then
        export WINEARCH=win64
        wine=/usr/lib/wine/wine64
        wineserver=/usr/lib/wine/wineserver64
    else
        export WINEARCH=win32
        wine=/usr/lib/wine/wine
        wineserver=/usr/lib/wine/wineserver32
    fi
}

# quorbel_where_wine_runs SCRIPT [ARGUMENTS...]: for 32-bit Wine, runs the calling script again
# through ia32.sh unless it came through it, so that every Wine process it starts can run
# (wineboot and wineserver among them); for 64-bit Wine, nothing. Call it after quorbel_wine_of,
# with the script's own path and arguments, before any Wine runs.
quorbel_where_wine_runs() {
    if [[ $WINEARCH == win32 && -z ${QUORBEL_IA32:-} ]]; then
        exec "$(dirname "${BASH_SOURCE[0]}")/ia32.sh" bash "$@"
    fi
}

# quorbel_wine_prefix BUILD_DIR: exports WINEPREFIX and makes the prefix when it is not there yet,
# as a copy of one booted once for the build (wine-prefix-booted, never run in itself): a boot
# takes Wine 10 to 30 s, and under emulation much longer.
# QUORBEL_WINE_DPI (96 unless set) picks a prefix of its own whose system dpi it is, as Wine takes
# it from HKCU\Control Panel\Desktop\LogPixels; QUORBEL_WINEPREFIX overrides the folder.
quorbel_wine_prefix() {
    local build_dir=$1
    local dpi=${QUORBEL_WINE_DPI:-96}
    quorbel_wine_of "$build_dir"
    local folder=$build_dir/wine-prefix
    if [[ $dpi != 96 ]]; then
        folder=$build_dir/wine-prefix-${dpi}dpi
    fi
    export WINEPREFIX=${QUORBEL_WINEPREFIX:-$folder}
    (
        flock 9
        if [[ ! -f $WINEPREFIX/.quorbel-prefix-3 ]]; then
            local booted=$build_dir/wine-prefix-booted
            if [[ ! -f $booted/.quorbel-prefix-3 ]]; then
                rm -rf "$booted"
                WINEPREFIX=$booted "$wine" wineboot -i >/dev/null 2>&1
                WINEPREFIX=$booted "$wineserver" -w
                # Windows has Tahoma, the face the program's window asks for. This Wine does not
                # load its own copy from its data folder, only the prefix's Fonts folder.
                cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf \
                    "$booted/drive_c/windows/Fonts/"
                touch "$booted/.quorbel-prefix-3"
            fi
            rm -rf "$WINEPREFIX"
            cp -a "$booted" "$WINEPREFIX"
            rm "$WINEPREFIX/.quorbel-prefix-3"
            if [[ $dpi != 96 ]]; then
                "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
                    /d "$dpi" /f >/dev/null 2>&1
                "$wineserver" -w
            fi
            touch "$WINEPREFIX/.quorbel-prefix-3"
        fi
    ) 9>"$build_dir/wine-prefix.lock"
}

# The build folder above a file of it: the first folder up that holds CMakeCache.txt.
quorbel_build_dir_of() {
    local dir
    dir=$(cd "$(dirname "$1")" && pwd)
    while [[ $dir != / && ! -f $dir/CMakeCache.txt ]]; do
        dir=$(dirname "$dir")
    done
    echo "$dir"
}

# quorbel_private_display FOLDER: starts an X server of its own for the caller (its process id in
# xvfb, for the caller to end), exports its DISPLAY, and keeps its number in FOLDER/display.
quorbel_private_display() {
    Xvfb -displayfd 7 -nolisten tcp -screen 0 1024x768x24 7>"$1/display" >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do
        [[ -s $1/display ]] && break
        sleep 0.05
    done
    export DISPLAY=:$(cat "$1/display")
}

# quorbel_wait_for_window [PATTERN]: prints the id of the visible window on DISPLAY whose name
# matches PATTERN (the program's own, "Quorbel", unless given) once there is one; fails after 30 s
# without.
quorbel_wait_for_window() {
    local window pattern=${1:-^Quorbel$}
    for _ in $(seq 120); do
        window=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -1) || true
        if [[ -n $window ]]; then
            echo "$window"
            return 0
        fi
        sleep 0.25
    done
    return 1
}
