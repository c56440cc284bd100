#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command where 32-bit (i386) Linux programs run, as 32-bit Wine's own are: as it is on a
# kernel with IA-32 user mode; on one without, inside a private user and mount namespace whose
# binfmt_misc (Linux 6.7 or later) hands i386 programs to qemu-i386 user emulation. Nothing
# outside the namespace changes. It exports QUORBEL_IA32 (native or emulated) and
# QUORBEL_TEST_TIME_SCALE, the factor by which the tests' own waits grow: 1 natively, 4 under
# emulation (which runs code 1.4 to 8 times slower), unless already set.
# QUORBEL_FORCE_QEMU=1 takes the emulated route on a kernel that runs 32-bit code too, so that a
# machine with IA-32 tries what CI's machines without it run: the namespace's binfmt_misc handler
# is asked before the kernel's own ELF loader, so qemu-i386 runs every i386 program there.
# Usage: ia32.sh COMMAND [ARGUMENTS...]
#        ia32.sh --qemu   (prints the qemu-i386 it would use, or fails)
set -euo pipefail

# qemu before 10 hangs at full load under Wine now and then; Debian 12's own is 7.2.
quorbel_qemu_i386() {
    local candidate version
    for candidate in /usr/local/libexec/quorbel/qemu-i386 /usr/bin/qemu-i386; do
        [[ -x $candidate ]] || continue
        version=$("$candidate" --version 2>/dev/null | sed -n 's/^qemu-i386 version \([0-9]*\)\..*/\1/p')
        if [[ -n $version ]] && ((version >= 10)); then
            echo "$candidate"
            return 0
        fi
    done
    return 1
}
if [[ ${1:-} == --qemu ]]; then
    quorbel_qemu_i386
    exit
fi

if [[ -n ${QUORBEL_IA32:-} ]]; then
    exec "$@"
fi
if [[ ${QUORBEL_FORCE_QEMU:-} != 1 ]] && /usr/lib/wine/wine --version >/dev/null 2>&1; then
    export QUORBEL_IA32=native QUORBEL_TEST_TIME_SCALE=${QUORBEL_TEST_TIME_SCALE:-1}
    exec "$@"
fi

if ! qemu=$(quorbel_qemu_i386); then
    reason="this kernel runs no 32-bit code"
    [[ ${QUORBEL_FORCE_QEMU:-} != 1 ]] || reason="QUORBEL_FORCE_QEMU=1 asks for emulation"
    echo "ia32.sh: $reason, and no qemu-i386 10 or later is installed" \
        "(tools/install-deps.sh brings one)" >&2
    exit 1
fi

export QUORBEL_IA32=emulated QUORBEL_TEST_TIME_SCALE=${QUORBEL_TEST_TIME_SCALE:-4}
# GnuTLS inside Wine once failed to decrypt under emulation with its processor-specific code.
export GNUTLS_CPUID_OVERRIDE=0x1
# The i386 ELF header as binfmt_misc matches it, escaped as it reads them; F opens qemu at once.
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
exec unshare --user --map-root-user --mount --propagation private bash -c '
    set -e
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    printf ":quorbel-i386:M::%s:%s:%s:F" "$1" "$2" "$3" >/proc/sys/fs/binfmt_misc/register
    shift 3
    exec "$@"' ia32 "$magic" "$mask" "$qemu" "$@"
