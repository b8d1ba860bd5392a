#!/usr/bin/python3
"""A StatusNotifierWatcher with its host, as a panel's tray has them, on the
session bus. Prints "ready" once the name is owned, then one JSON line for each
item that registers: what a tray would show of it. With --busy SECONDS, the
first question whether a host is there holds up everything for that long, as
a shell busy at login does.

    tray_watcher.py [--busy SECONDS]
"""

import json
import sys
import time

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>"""

items = []
busy = float(sys.argv[sys.argv.index("--busy") + 1]) if "--busy" in sys.argv else 0.0


def get_all(conn, service, path, interface):
    reply = conn.call_sync(service, path, "org.freedesktop.DBus.Properties", "GetAll",
                           GLib.Variant("(s)", (interface,)), GLib.VariantType("(a{sv})"),
                           Gio.DBusCallFlags.NONE, 5000, None)
    return reply.unpack()[0]


def menu_items(conn, service, path):
    reply = conn.call_sync(service, path, "com.canonical.dbusmenu", "GetLayout",
                           GLib.Variant("(iias)", (0, -1, [])), None,
                           Gio.DBusCallFlags.NONE, 5000, None)
    _revision, (_root, _props, children) = reply.unpack()
    return [{"id": child[0], "label": child[1].get("label", "")} for child in children]


def describe(conn, sender, service):
    # An item names its own bus name (or only an object path on the sender).
    if service.startswith("/"):
        bus_name, path = sender, service
    else:
        bus_name, path = service, "/StatusNotifierItem"
    props = get_all(conn, bus_name, path, "org.kde.StatusNotifierItem")
    tooltip = props.get("ToolTip", ("", [], "", ""))
    menu = props.get("Menu", "")
    return {
        "service": bus_name,
        "path": path,
        "title": props.get("Title", ""),
        "tooltip": tooltip[2],
        "icon_name": props.get("IconName", ""),
        "icon_sizes": sorted({width for width, _height, _data in props.get("IconPixmap", [])}),
        "menu": menu_items(conn, bus_name, menu) if menu and menu != "/NO_DBUSMENU" else [],
    }


def call(conn, sender, path, iface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        service = params.unpack()[0]
        items.append(service)
        invocation.return_value(None)
        conn.emit_signal(None, "/StatusNotifierWatcher", WATCHER, "StatusNotifierItemRegistered",
                         GLib.Variant("(s)", (service,)))
        # Asked once the call has returned: the item serves its properties
        # from the same thread that waited for this reply.
        GLib.idle_add(lambda: report(conn, sender, service))
    else:
        invocation.return_value(None)


def report(conn, sender, service):
    try:
        print(json.dumps(describe(conn, sender, service)), flush=True)
    except GLib.Error as error:
        print(json.dumps({"service": service, "error": error.message}), flush=True)
    return False


def get_property(conn, sender, path, iface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", items)
    if name == "IsStatusNotifierHostRegistered":
        global busy
        time.sleep(busy)
        busy = 0.0
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def main():
    conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
    conn.register_object("/StatusNotifierWatcher", node.interfaces[0], call, get_property, None)
    reply = conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "RequestName", GLib.Variant("(su)", (WATCHER, 4)),
                           GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None)
    if reply.unpack()[0] != 1:
        sys.exit(f"cannot own {WATCHER}")
    conn.emit_signal(None, "/StatusNotifierWatcher", WATCHER, "StatusNotifierHostRegistered", None)
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
