#!/usr/bin/python3
"""Reads the items a real panel's StatusNotifierWatcher holds, for tests that
run such a panel. Waits until the watcher is on the session bus, prints
"ready", then one JSON line (as tray_watcher.py prints it) for each item its
RegisteredStatusNotifierItems lists, now or later.

    tray_items.py
"""

import json
import sys

from gi.repository import Gio, GLib

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
from tray_watcher import WATCHER, describe  # noqa: E402

PATH = "/StatusNotifierWatcher"

reported = set()


def registered(conn):
    reply = conn.call_sync(WATCHER, PATH, "org.freedesktop.DBus.Properties", "Get",
                           GLib.Variant("(ss)", (WATCHER, "RegisteredStatusNotifierItems")),
                           GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 5000, None)
    return reply.unpack()[0]


def split(item):
    """An item as watchers list it: its bus name alone, or followed by its
    object path (waybar), or by "@" and the path (GNOME's AppIndicator
    extension)."""
    slash = item.find("/")
    if slash < 0:
        return item, "/StatusNotifierItem"
    return item[:slash].removesuffix("@"), item[slash:]


def report_new(conn):
    try:
        items = registered(conn)
    except GLib.Error:
        return  # a busy shell: asked again at the next look
    for item in items:
        if item in reported:
            continue
        reported.add(item)
        try:
            line = describe(conn, *split(item))
        except GLib.Error as error:
            line = {"service": item, "error": error.message}
        print(json.dumps(line), flush=True)


def main():
    conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    loop = GLib.MainLoop()
    watch = Gio.bus_watch_name_on_connection(conn, WATCHER, Gio.BusNameWatcherFlags.NONE,
                                             lambda *_: loop.quit(), None)
    loop.run()
    Gio.bus_unwatch_name(watch)
    conn.signal_subscribe(WATCHER, WATCHER, "StatusNotifierItemRegistered", PATH, None,
                          Gio.DBusSignalFlags.NONE,
                          lambda *_: GLib.idle_add(lambda: report_new(conn) or False))
    print("ready", flush=True)
    report_new(conn)
    # Also looked at twice a second: a watcher may list an item only after
    # it has announced it.
    GLib.timeout_add(500, lambda: report_new(conn) or True)
    loop.run()


if __name__ == "__main__":
    main()
