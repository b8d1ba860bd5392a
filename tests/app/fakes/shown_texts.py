#!/usr/bin/python3
"""What a process's windows show, read as a screen reader reads it: through
the accessibility bus that the session bus's org.a11y.Bus hands out. Prints
"ready" once connected, then, whenever it changes, one JSON line: the names of
the process's accessible objects that are showing, in tree order.

    shown_texts.py PID
"""

import json
import sys

from gi.repository import Gio, GLib

ACCESSIBLE = "org.a11y.atspi.Accessible"
ROOT = "/org/a11y/atspi/accessible/root"
SHOWING = 1 << 25  # ATSPI_STATE_SHOWING, in the first word of GetState's set


def call(conn, name, path, iface, method, args, reply):
    return conn.call_sync(name, path, iface, method, args, GLib.VariantType(reply),
                          Gio.DBusCallFlags.NONE, 5000, None).unpack()


def owner_of(conn, pid):
    (names,) = call(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "ListNames", None, "(as)")
    for name in names:
        if not name.startswith(":"):
            continue
        try:
            (owner_pid,) = call(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                GLib.Variant("(s)", (name,)), "(u)")
        except GLib.Error:
            continue
        if owner_pid == pid:
            return name
    return None


def shown(conn, name, path, texts):
    (state,) = call(conn, name, path, ACCESSIBLE, "GetState", None, "(au)")
    if path != ROOT and not state[0] & SHOWING:
        return
    (text,) = call(conn, name, path, "org.freedesktop.DBus.Properties", "Get",
                   GLib.Variant("(ss)", (ACCESSIBLE, "Name")), "(v)")
    if text and path != ROOT:
        texts.append(text)
    (children,) = call(conn, name, path, ACCESSIBLE, "GetChildren", None, "(a(so))")
    for child_name, child_path in children:
        shown(conn, child_name, child_path, texts)


def main():
    pid = int(sys.argv[1])
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    (address,) = call(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                      None, "(s)")
    conn = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    print("ready", flush=True)
    last = None

    def poll():
        nonlocal last
        texts = []
        try:
            name = owner_of(conn, pid)
            if name:
                shown(conn, name, ROOT, texts)
        except GLib.Error:
            return True  # the tree changed while read: next time
        if texts != last:
            last = texts
            print(json.dumps(texts, ensure_ascii=False), flush=True)
        return True

    GLib.timeout_add(300, poll)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
