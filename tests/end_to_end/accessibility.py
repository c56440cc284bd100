#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The program as a screen reader meets it: its AT-SPI tree and the events of its log.

Starts a private X server and, with a screen reader's switch on the accessibility bus turned on,
first PROGRAM (the program itself: its tree), then TEST_BUILD, whose lookups go to the loopback
stand-in API_SERVER: there a name typed with real X keys and Enter must append the log's lines
through text-changed events that a screen reader can read without moving the focus.

    dbus-run-session -- accessibility.py PROGRAM TEST_BUILD API_SERVER

Debian's python3 is needed: pyatspi comes with Debian's own Python alone.
"""

import ctypes
import os
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import Gio, GLib

# The window and its controls, not what lies inside a control: depth, role, name, and whether a
# description is there; then the control's place in the window, which the names must not move
# (left, top, width, height). Roles by AT-SPI's constant: the name it gives one varies between
# its releases ("push button", later "button").
EXPECTED_TREE = [
    (0, pyatspi.ROLE_APPLICATION, "Quorbel", False, None),
    (1, pyatspi.ROLE_FRAME, "Quorbel", False, (0, 0, 443, 185)),
    (2, pyatspi.ROLE_TEXT, "Короткое имя VK", True, (32, 32, 257, 21)),
    (2, pyatspi.ROLE_PUSH_BUTTON, "Определить", False, (336, 31, 75, 23)),
    (2, pyatspi.ROLE_TEXT, "Результаты", True, (32, 72, 379, 89)),
]
LOG_NAME = "Результаты"
TYPED = "durov"
APPENDED = 'Запрос - "durov"\nТип: пользователь | id: 1'

failures = []


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    failures.append(message)


def pump_until(done, seconds):
    """Runs the main loop, where AT-SPI's events arrive, until done() or the deadline."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    wake = GLib.timeout_add(50, lambda: True)
    try:
        while not done() and time.monotonic() < deadline:
            context.iteration(True)
    finally:
        GLib.source_remove(wake)
    return done()


def turn_screen_reader_on():
    """What Orca does on start: the switch that toolkits read to bridge their widgets."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                  GLib.Variant("(ssv)", ("org.a11y.Status", "ScreenReaderEnabled",
                                         GLib.Variant("b", True))),
                  None, Gio.DBusCallFlags.NONE, 10000, None)


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def request_close(window):
    """WM_DELETE_WINDOW, as a window manager sends it when the user closes the window."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(XEvent)]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XCloseDisplay(display)  # flushes


def start_display():
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0",
                             "1024x768x24"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as display:
        os.environ["DISPLAY"] = ":" + display.readline().strip()
    return xvfb


def application_of(process):
    found = []

    def look():
        desktop = pyatspi.Registry.getDesktop(0)
        found[:] = [app for app in desktop if app is not None and app.get_process_id() ==
                    process.pid and app.childCount > 0]
        return bool(found)

    return found[0] if pump_until(look, 30) else None


def extents_in(accessible, frame):
    box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (box.x - frame.x, box.y - frame.y, box.width, box.height)



def tree_of(application):
    rows = []
    frame_box = None

    def walk(accessible, depth):
        nonlocal frame_box
        role = pyatspi.Role(int(accessible.getRole()))
        place = None
        if depth >= 1:
            box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            if depth == 1:
                frame_box = box
            place = extents_in(accessible, frame_box)
        # The application's description is Qt's own.
        rows.append((depth, role, accessible.name, depth > 0 and bool(accessible.description),
                     place))
        if depth < 2:
            for child in accessible:
                walk(child, depth + 1)

    walk(application, 0)
    return rows


def show(rows):
    return "\n".join("  " * depth + f"[{role}] '{name}'" + (" +description" if described else "") +
                     (f" {place}" if place else "")
                     for depth, role, name, described, place in rows)


def find(accessible, name):
    return pyatspi.findDescendant(accessible, lambda child: child.name == name)


def check_tree(application, program):
    rows = tree_of(application)
    if rows != EXPECTED_TREE:
        fail(f"{program}: the tree is\n{show(rows)}\nnot\n{show(EXPECTED_TREE)}")


def check_appended_lines_are_announced(application):
    log = find(application, LOG_NAME)
    inserted = []

    def on_insert(event):
        if event.source == log:
            inserted.append(event.any_data)

    pyatspi.Registry.registerEventListener(on_insert, "object:text-changed:insert")
    try:
        # The input line has the focus from the start; the window needs the X server's.
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Quorbel$",
                        "windowfocus", "--sync"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["xdotool", "type", "--delay", "40", TYPED], check=True)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        # A paragraph break comes through as Qt's paragraph separator.
        heard = lambda: "".join(inserted).replace("\u2029", "\n")
        if not pump_until(lambda: heard() == APPENDED, 20):
            fail(f"the log's text-changed events told {heard()!r}, not {APPENDED!r}")
    finally:
        pyatspi.Registry.deregisterEventListener(on_insert, "object:text-changed:insert")
    text = log.queryText()
    if text.getText(0, -1).replace("\u2029", "\n") != APPENDED:
        fail(f"the log reads {text.getText(0, -1)!r} to a screen reader, not {APPENDED!r}")


def run(program, environment, check):
    process = subprocess.Popen([program], env=environment, stdout=subprocess.DEVNULL)
    try:
        application = application_of(process)
        if application is None:
            fail(f"{program}: no application with a window on the accessibility bus")
            return
        check_tree(application, program)
        if check:
            check(application)
        # Closed as a user closes it, with the bridge at work, the program ends by itself.
        window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quorbel$"],
                                check=True, capture_output=True, text=True).stdout.split()[0]
        request_close(int(window))
        status = process.wait(20)
        if status != 0:
            fail(f"{program}: closed, it ended with status {status}")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def main():
    program, test_build, api_server = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as scratch:
        xvfb = start_display()
        server = None
        try:
            turn_screen_reader_on()
            environment = dict(os.environ, XDG_RUNTIME_DIR=scratch)
            run(program, environment, None)

            server = subprocess.Popen([sys.executable, api_server, scratch])
            port_file = os.path.join(scratch, "PORT")
            deadline = time.monotonic() + 30
            while not os.path.exists(port_file) and time.monotonic() < deadline:
                time.sleep(0.1)
            with open(port_file) as port, open(os.path.join(scratch, "ca.pem")) as ca:
                environment["QUORBEL_TEST_API_PORT"] = port.read()
                environment["QUORBEL_TEST_API_CA"] = ca.read()
            run(test_build, environment, check_appended_lines_are_announced)
        finally:
            if server:
                server.kill()
            xvfb.kill()
    if failures:
        print(f"{len(failures)} failure(s)", file=sys.stderr)
        return 1
    print("accessibility: all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
