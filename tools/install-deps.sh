#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what building, running and testing Quorbel needs on Debian 12 and 13.
# Idempotent: when everything is present it asks apt nothing and returns at once. Every name is a
# real package on both releases, never a virtual one (Debian 13's libssl3 is only provided, by
# libssl3t64), since dpkg reports only real packages installed: a library that a -dev package
# brings under its release's name is left to it.
set -euo pipefail

packages=(
    cmake make g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libqt6network6 libqt6test6 libgl-dev
    fonts-dejavu-core fontconfig
    # the program: the Tahoma its window asks for, Qt's own texts in the user's language;
    # the build draws the window icon from the packaged SVG
    fonts-wine qt6-translations-l10n librsvg2-bin
    # tests: a CA made at test time, validators for the desktop files
    openssl ca-certificates desktop-file-utils appstream libxml2-utils
    # tests: the copied table as LibreOffice Calc reads it, headless
    libreoffice-calc-nogui
    # packaging: dependencies of the .deb, and Debian's package checker
    dpkg-dev lintian
    # the fetch on Linux: OpenSSL's headers to build with, and its libssl
    libssl-dev
    # the access key: the Secret Service's client library, loaded when the key is first needed;
    # its tests run gnome-keyring-daemon in a private D-Bus session
    libsecret-1-dev libsecret-1-0 gnome-keyring dbus dbus-daemon
    # the system's proxy: the desktop's settings through libproxy, loaded on the first
    # connection (its header for the build, the library to run)
    libproxy-dev libproxy1v5
    # the end-to-end test: a private X server, real keys and clicks, layouts, the selections
    xvfb xdotool x11-xkb-utils xkb-data xclip libxcb1-dev
    # the accessibility test: a private D-Bus session, the accessibility bus and its registry,
    # and AT-SPI's Python client, which reads the tree as a screen reader does
    dbus-daemon at-spi2-core python3-pyatspi
    # Windows: the cross compilers and their headers and libraries (Winsock, Schannel, crypt32),
    # 32-bit Wine to run the shipped program's tests (wine32:i386, with the i386 architecture
    # added below) and 64-bit Wine for a kernel that runs no 32-bit code, doctest for them; the
    # fetch's and the end-to-end test's loopback TLS servers are python3; the executable's icon
    # is packed by icotool; the Wine prefixes of the tests take fonts-wine's Tahoma
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-i686-dev mingw-w64-x86-64-dev
    wine wine32:i386 wine64 doctest-dev python3 icoutils
    # the Windows release: its installer (makensis), the zip's times set to the commit's; the
    # locales its check starts the installer under (ru_RU.UTF-8 is generated below)
    nsis strip-nondeterminism locales
    # CI: the fuzz targets and the asan preset (clang with its sanitizer runtimes, each the
    # release's current one, and llvm-symbolizer, by which they name a report's frames and the
    # leak suppressions find theirs; libxml2 and nlohmann/json, the references the XML parser and
    # the JSON reader are held to, which the product never links), the format gate and the list
    # of files it reads (git)
    clang libclang-rt-dev llvm libxml2-dev nlohmann-json3-dev clang-format git
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^ii'; then
        missing+=("$package")
    fi
done

if ((${#missing[@]})); then
    if [[ $(id -u) -ne 0 ]]; then
        echo "install-deps: run as root to install: ${missing[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    # wine32 is an i386 package.
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
    fi
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The installer's check starts it as a Russian user would.
if ! locale -a 2>/dev/null | grep -qx 'ru_RU.utf8'; then
    if [[ $(id -u) -ne 0 ]]; then
        echo "install-deps: run as root to generate the locale ru_RU.UTF-8" >&2
        exit 1
    fi
    localedef -i ru_RU -f UTF-8 ru_RU.UTF-8
fi

# 32-bit Wine on a kernel that runs no 32-bit code: tests/wine/ia32.sh runs it under qemu-i386 10
# or later. Debian 12's own qemu is 7.2, which hangs under Wine, so its one binary comes from
# Debian's bookworm-backports, fetched with a package list of its own: the machine's sources,
# and what apt installs or upgrades from them, stay as they were. QUORBEL_FORCE_QEMU=1 asks for
# that route on a kernel that runs 32-bit code too.
ia32=$(cd "$(dirname "$0")/.." && pwd)/tests/wine/ia32.sh
if { [[ ${QUORBEL_FORCE_QEMU:-} == 1 ]] || ! /usr/lib/wine/wine --version >/dev/null 2>&1; } &&
    ! bash "$ia32" --qemu >/dev/null; then
    if [[ $(id -u) -ne 0 ]]; then
        echo "install-deps: run as root to install qemu-i386 for 32-bit Wine" >&2
        exit 1
    fi
    source /etc/os-release
    if [[ $VERSION_CODENAME == bookworm ]]; then
        scratch=$(mktemp -d)
        trap 'rm -rf "$scratch"' EXIT
        mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Created-By: Packages' \
            'Codename: bookworm' | head -1)
        echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror" \
            "bookworm-backports main" >"$scratch/sources.list"
        mkdir -p "$scratch/lists/partial" "$scratch/cache/archives/partial"
        private=(-o Dir::Etc::SourceList="$scratch/sources.list" -o Dir::Etc::SourceParts=/dev/null
            -o Dir::State::Lists="$scratch/lists" -o Dir::Cache="$scratch/cache")
        apt-get "${private[@]}" update -q
        (cd "$scratch" && apt-get "${private[@]}" download qemu-user)
        dpkg-deb --fsys-tarfile "$scratch"/qemu-user_*.deb | tar -x -C "$scratch" ./usr/bin/qemu-i386
        install -D -m 755 "$scratch/usr/bin/qemu-i386" /usr/local/libexec/quorbel/qemu-i386
    else
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends qemu-user
    fi
    bash "$ia32" --qemu >/dev/null
fi
