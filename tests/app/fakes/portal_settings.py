#!/usr/bin/python3
"""The settings portal's org.freedesktop.appearance color-scheme on the
session bus. Prints "ready" once the name is owned.

    portal_settings.py SCHEME [LATER]

SCHEME is what Read answers (0 no preference, 1 dark, 2 light). With LATER,
SettingChanged announces that value right after the first Read, as when the
user switches while the app runs.
"""

import sys

from gi.repository import Gio, GLib

PORTAL_XML = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg name="namespace" type="s" direction="in"/>
      <arg name="key" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg name="namespace" type="s"/>
      <arg name="key" type="s"/>
      <arg name="value" type="v"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>"""

PATH = "/org/freedesktop/portal/desktop"
SETTINGS = "org.freedesktop.portal.Settings"


def main():
    scheme = int(sys.argv[1])
    later = int(sys.argv[2]) if len(sys.argv) > 2 else None
    conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(PORTAL_XML)

    def announce():
        conn.emit_signal(None, PATH, SETTINGS, "SettingChanged",
                         GLib.Variant("(ssv)", ("org.freedesktop.appearance", "color-scheme",
                                                GLib.Variant("u", later))))
        return False

    def call(conn, sender, path, iface, method, params, invocation):
        group, key = params.unpack()
        if (group, key) != ("org.freedesktop.appearance", "color-scheme"):
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such key")
            return
        # As the portal does: the value wrapped in one variant more.
        invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", GLib.Variant("u", scheme)),)))
        if later is not None:
            GLib.idle_add(announce)

    def get_property(conn, sender, path, iface, name):
        return GLib.Variant("u", 1)

    conn.register_object(PATH, node.interfaces[0], call, get_property, None)
    reply = conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "RequestName", GLib.Variant("(su)", ("org.freedesktop.portal.Desktop", 4)),
                           GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None)
    if reply.unpack()[0] != 1:
        sys.exit("cannot own org.freedesktop.portal.Desktop")
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
