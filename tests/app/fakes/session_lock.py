#!/usr/bin/python3
"""Stand-ins for what announces a locked session: logind on the system bus and
the desktop's screen savers on the session bus.

    session_lock.py [--locked] [--freedesktop-active] [--gnome-active]

Prints "ready" once its names are owned. Lock and unlock as a desktop does:
Session.SetLockedHint(b) on the session object, SetActive(b) on
org.freedesktop.ScreenSaver or org.gnome.ScreenSaver; each emits its change
signal before it returns.
"""

import sys

from gi.repository import Gio, GLib

SESSION_PATH = "/org/freedesktop/login1/session/_31"

LOGIND_XML = """
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSession">
      <arg name="session_id" type="s" direction="in"/>
      <arg name="object_path" type="o" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <property name="LockedHint" type="b" access="read"/>
    <method name="SetLockedHint">
      <arg name="locked" type="b" direction="in"/>
    </method>
  </interface>
</node>"""

SAVER_XML = """
<node>
  <interface name="{name}">
    <method name="GetActive"><arg type="b" direction="out"/></method>
    <method name="SetActive"><arg type="b" direction="in"/><arg type="b" direction="out"/></method>
    <signal name="ActiveChanged"><arg type="b"/></signal>
  </interface>
</node>"""


def own(conn, name):
    reply = conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "RequestName",
                           GLib.Variant("(su)", (name, 4)), GLib.VariantType("(u)"),
                           Gio.DBusCallFlags.NONE, -1, None)
    if reply.unpack()[0] != 1:
        sys.exit(f"cannot own {name}")


def serve_logind(conn, locked):
    node = Gio.DBusNodeInfo.new_for_xml(LOGIND_XML)
    state = {"locked": locked}

    def manager_call(conn, sender, path, iface, method, params, invocation):
        if method == "GetSession" and params.unpack()[0] == "auto":
            invocation.return_value(GLib.Variant("(o)", (SESSION_PATH,)))
        else:
            invocation.return_dbus_error("org.freedesktop.login1.NoSuchSession", "no session")

    def session_call(conn, sender, path, iface, method, params, invocation):
        state["locked"] = params.unpack()[0]
        conn.emit_signal(None, SESSION_PATH, "org.freedesktop.DBus.Properties",
                         "PropertiesChanged",
                         GLib.Variant("(sa{sv}as)", ("org.freedesktop.login1.Session",
                                                     {"LockedHint": GLib.Variant("b", state["locked"])},
                                                     [])))
        conn.flush_sync(None)
        invocation.return_value(None)

    def session_property(conn, sender, path, iface, name):
        return GLib.Variant("b", state["locked"])

    conn.register_object("/org/freedesktop/login1", node.interfaces[0], manager_call, None, None)
    conn.register_object(SESSION_PATH, node.interfaces[1], session_call, session_property, None)
    own(conn, "org.freedesktop.login1")


def serve_saver(conn, name, path, active):
    node = Gio.DBusNodeInfo.new_for_xml(SAVER_XML.format(name=name))
    state = {"active": active}

    def call(conn, sender, path, iface, method, params, invocation):
        if method == "SetActive":
            state["active"] = params.unpack()[0]
            conn.emit_signal(None, path, name, "ActiveChanged",
                             GLib.Variant("(b)", (state["active"],)))
            conn.flush_sync(None)
        invocation.return_value(GLib.Variant("(b)", (state["active"],)))

    conn.register_object(path, node.interfaces[0], call, None, None)
    own(conn, name)


def main():
    args = sys.argv[1:]
    # Both connections live as long as the loop: a dropped one closes.
    system = Gio.bus_get_sync(Gio.BusType.SYSTEM, None)
    serve_logind(system, "--locked" in args)
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    serve_saver(session, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                "--freedesktop-active" in args)
    serve_saver(session, "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver",
                "--gnome-active" in args)
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
