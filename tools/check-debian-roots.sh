#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the README's test command as a new user would: in a fresh Debian root of each release,
# made by debootstrap (minbase: apt, dpkg, bash and the base tools, nothing else), with this tree
# copied in as a clone would bring it. install-deps.sh must bring everything else.
# Usage: check-debian-roots.sh [--keep] [--reuse] [--roots DIR] [--start | --command CMD] [release...]
#   (as root) releases: bookworm trixie (the default: both); roots in DIR (/var/tmp/quorbel-roots).
#   --keep leaves each root in place; --reuse runs in a root kept earlier instead of a fresh one
#   (with the tree copied in anew); --start runs the README's first command (install, build,
#   start) on a private X server, and passes once the program's window shows (the program is
#   then ended); --command runs CMD in the tree instead of the README's test command (for instance
#   'CI=true bash .ci/run').
set -euo pipefail

# The machine's own Debian mirror, as its apt configuration names it, unless DEBIAN_MIRROR is set.
mirror=${DEBIAN_MIRROR:-$(apt-get indextargets --format '$(REPO_URI)' 'Created-By: Packages' \
    'Origin: Debian' 2>/dev/null | grep -v -- -security | head -n 1)}
[[ -n $mirror ]] || { echo "check-debian-roots: no Debian mirror in apt's lists; set DEBIAN_MIRROR" >&2 && exit 1; }
roots=/var/tmp/quorbel-roots
keep=0 reuse=0 start=0 releases=()
while (($#)); do
    case $1 in
    --keep) keep=1 ;;
    --reuse) keep=1 reuse=1 ;;
    --roots) roots=$2 && shift ;;
    --command) command=$2 && shift ;;
    --start) start=1 ;;
    -*) echo "check-debian-roots: unknown option $1" >&2 && exit 2 ;;
    *) releases+=("$1") ;;
    esac
    shift
done
((${#releases[@]})) || releases=(bookworm trixie)
[[ $(id -u) -eq 0 ]] || { echo "check-debian-roots: run as root" >&2 && exit 1; }

source=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v debootstrap >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap
fi

mounted=()
unmount_all() {
    local index
    for ((index = ${#mounted[@]} - 1; index >= 0; index--)); do
        umount -l "${mounted[index]}" 2>/dev/null || true
    done
    mounted=()
}
trap unmount_all EXIT
attach() { # target, then mount's arguments before it
    mkdir -p "$1"
    mount "${@:2}" "$1"
    mounted+=("$1")
}

# The README's commands, as root in the tree's copy, found by what they run wherever their blocks
# stand: the one that ends in the tests, or with --start the one that ends in starting the
# program, whose build is then followed by an X server of its own and the program on it until its
# window has shown (install-deps.sh brings Xvfb and xdotool, which the tests use).
readme_command() { # an extended regular expression that one line of the README's sh blocks matches
    local found
    found=$(awk '/^```/ { inside = !inside && $0 == "```sh"; next } inside' "$source/README.md" |
        grep -E -- "$1" || true)
    if [[ -z $found || $found == *$'\n'* ]]; then
        echo "check-debian-roots: not one command in the README's sh blocks matches $1:" \
            "${found:-none}" >&2
        return 1
    fi
    printf '%s\n' "$found"
}
if ((start)); then
    start_command=$(readme_command '&& \./build/default/app/quorbel$')
    command="bash /root/start-check.sh"
fi
command=${command:-$(readme_command '&& ctest --preset default$')}

summary=()
status=0
for release in "${releases[@]}"; do
    root=$roots/$release
    started=$(date +%s)
    if ((reuse == 0)) || [[ ! -x $root/usr/bin/apt-get ]]; then
        rm -rf --one-file-system "$root"
        mkdir -p "$roots"
        echo "== $release: debootstrap --variant=minbase into $root"
        debootstrap --variant=minbase "$release" "$root" "$mirror" >"$roots/$release-debootstrap.log" 2>&1 ||
            { echo "debootstrap failed: $roots/$release-debootstrap.log" >&2 && exit 1; }
    fi
    rm -rf --one-file-system "$root/root/quorbel"
    # A clone of the tree, with what is not committed yet as it stands: tracked and new files, no
    # build folders.
    git clone -q "$source" "$root/root/quorbel"
    git -C "$source" ls-files -z --cached --others --exclude-standard |
        (cd "$source" && tar --null --files-from=- --ignore-failed-read -cf -) |
        tar -xf - -C "$root/root/quorbel"
    if ((start)); then
        # The command as it stands up to the program, which then starts on an X server that took
        # a free display, as the tests' do (-displayfd); the check passes when its window shows.
        cat >"$root/root/start-check.sh" <<EOF
${start_command% && *} || exit 1
display_file=\$(mktemp)
Xvfb -displayfd 3 -nolisten tcp 3>"\$display_file" >/dev/null 2>&1 &
xvfb=\$!
until [ -s "\$display_file" ] || ! kill -0 \$xvfb 2>/dev/null; do sleep 0.1; done
[ -s "\$display_file" ] || { echo "Xvfb did not start" >&2 && exit 1; }
export DISPLAY=:\$(cat "\$display_file")
${start_command##* && } &
program=\$!
window=
while [ -z "\$window" ] && kill -0 \$program 2>/dev/null; do
    sleep 1
    window=\$(xdotool search --onlyvisible --name '^Quorbel\$' 2>/dev/null | head -n 1)
done
echo "the program's window on \$DISPLAY: \${window:-none}"
[ -n "\$window" ] && kill \$program
wait \$program; kill \$xvfb
[ -n "\$window" ]
EOF
    fi
    cp -L /etc/resolv.conf "$root/etc/resolv.conf"
    # A root has no init: packages install their services without starting them.
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod 755 "$root/usr/sbin/policy-rc.d"

    attach "$root/proc" -t proc proc
    attach "$root/sys" -t sysfs sysfs
    attach "$root/dev" --bind /dev
    attach "$root/dev/pts" --bind /dev/pts
    attach "$root/dev/shm" -t tmpfs -o mode=1777 tmpfs
    attach "$root/tmp" -t tmpfs -o mode=1777 tmpfs

    echo "== $release: $command"
    log=$roots/$release-test.log
    result=0
    # A login's environment, not this one's: nothing of the caller's build or proxy leaks in. The
    # root becomes its mount namespace's own (pivot_root, not chroot), as a machine's is: the
    # kernel gives a chrooted process no user namespace, which the Windows tests' Wine needs.
    unshare --mount --propagation private bash -c '
        set -e
        mount --rbind "$1" "$1"
        cd "$1"
        mkdir -p .old-root
        pivot_root . .old-root
        umount -l /.old-root
        rmdir /.old-root
        exec env -i HOME=/root TERM="$2" LANG=C.UTF-8 CI="$3" \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            bash -c "cd /root/quorbel && $4"' enter "$root" "${TERM:-dumb}" "${CI:-}" "$command" 2>&1 |
        tee "$log" || result=$?
    unmount_all
    seconds=$(($(date +%s) - started))
    counts=$(sed -n 's/^.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\1 \2/p' "$log" | tail -n 1)
    if [[ -n $counts ]]; then
        read -r failed total <<<"$counts"
        counts="$((total - failed)) passed, $failed failed"
    fi
    summary+=("$release: ${counts:-no test ran}, exit $result, ${seconds} s (log: $log)")
    ((result == 0)) || status=1
    ((keep)) || rm -rf --one-file-system "$root"
done

printf '%s\n' "${summary[@]}"
exit "$status"
