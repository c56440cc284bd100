#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a test in a private D-Bus session whose Secret Service is its own: gnome-keyring-daemon
# with its keyrings in a scratch folder, unlocked with a made-up password. With --silent, the
# Secret Service is stopped before the test starts: it keeps its name and never answers. With
# --locked, its default keyring is locked again, and with no display for the prompt that would
# unlock it, the service refuses to store. The service's process id is in
# QUORBEL_SECRET_SERVICE_PID, for a test that stops and resumes it. The user's own session bus,
# keyrings and home are out of reach: the test's home and XDG folders are the scratch folder's.
# The private bus starts no service on demand, so that the daemon started here is the only Secret
# Service there can be: a client that finds its name unowned gets no store, never a fresh keyring
# that answers.
# Usage: run.sh [--silent | --locked] program [arguments...]
set -euo pipefail

if [[ ${1:-} != --inside-session ]]; then
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    export HOME=$scratch/home XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config
    export XDG_CACHE_HOME=$scratch/cache XDG_RUNTIME_DIR=$scratch/run
    mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    # No display either: a prompt of the keyring's has nowhere to go.
    unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
    # Nor the machine's login session: the daemon ends itself once the system bus says that the
    # session XDG_SESSION_ID names is closing, which would take the test's service with it.
    unset XDG_SESSION_ID
    export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$scratch/no-system-bus
    # A session bus as Debian's, less its folders of services to start on demand.
    cat >"$scratch/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$XDG_RUNTIME_DIR</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
    status=0
    dbus-run-session --config-file="$scratch/bus.conf" -- bash "$0" --inside-session "$@" ||
        status=$?
    exit $status
fi
shift

# The daemon takes the service's name before it puts the service on the bus: only an answer
# from the service itself says that it is ready to be locked or stopped.
serviceAnswers() {
    dbus-send --session --print-reply --reply-timeout=2000 --dest=org.freedesktop.secrets \
        /org/freedesktop/secrets org.freedesktop.DBus.Properties.Get \
        string:org.freedesktop.Secret.Service string:Collections >/dev/null 2>&1
}
ownerPid() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null |
        awk '/uint32/ { print $2 }'
}

mode=
if [[ ${1:-} == --silent || ${1:-} == --locked ]]; then
    mode=$1
    shift
fi
# The daemon gets a session of its own. Tests stop it, and the kernel sends SIGHUP, on which it
# quits, to a stopped process whose process group becomes orphaned: the caller's would, should
# the shell that started the run end meanwhile (a run left in the background, say).
printf '%s' 'made-up keyring password' |
    setsid --wait gnome-keyring-daemon --unlock --components=secrets >/dev/null
for _ in $(seq 100); do
    serviceAnswers && break
    sleep 0.1
done
serviceAnswers || {
    echo "secret_service/run.sh: no Secret Service on the private bus" >&2
    exit 1
}
if [[ $mode == --locked ]]; then
    dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
        org.freedesktop.Secret.Service.Lock \
        array:objpath:/org/freedesktop/secrets/aliases/default >/dev/null
fi
# A test that stops and resumes the service itself finds it here.
keyring=$(ownerPid)
export QUORBEL_SECRET_SERVICE_PID=$keyring
trap 'kill -CONT "$keyring" 2>/dev/null || true' EXIT
if [[ $mode == --silent ]]; then
    # Stopped, the service keeps its name on the bus and answers nothing.
    kill -STOP "$keyring"
fi
status=0
"$@" || status=$?
# The test saw the service it was given only if that daemon held the name throughout: one that
# ended or lost its name is said so, not left to look like a store that stopped answering.
if [[ $(ownerPid) != "$keyring" ]]; then
    echo "secret_service/run.sh: the Secret Service ($keyring) lost its name during the test" >&2
    exit 1
fi
exit $status
