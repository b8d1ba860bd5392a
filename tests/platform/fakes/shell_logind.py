#!/usr/bin/python3
"""The logind gnome-shell asks for at start, on a private system bus: it owns
org.freedesktop.login1 and answers every call with "no such session", which
the shell takes in its stride. Prints "ready" once the name is owned."""

from gi.repository import Gio, GLib

MANAGER_XML = """
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSession">
      <arg type="s" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="GetSessionByPID">
      <arg type="u" direction="in"/><arg type="o" direction="out"/>
    </method>
  </interface>
</node>"""


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SYSTEM, None)
    node = Gio.DBusNodeInfo.new_for_xml(MANAGER_XML)

    def call(conn, sender, path, iface, method, params, invocation):
        invocation.return_dbus_error("org.freedesktop.login1.NoSuchSession", "no session")

    bus.register_object("/org/freedesktop/login1", node.interfaces[0], call, None, None)
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "RequestName", GLib.Variant("(su)", ("org.freedesktop.login1", 4)),
                          GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None)
    if reply.unpack()[0] != 1:
        raise SystemExit("cannot own org.freedesktop.login1")
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
