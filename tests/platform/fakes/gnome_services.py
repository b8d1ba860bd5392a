#!/usr/bin/python3
"""Stand-ins for what GNOME Shell serves on the session bus, for the tests of
the app's clients when a service goes, comes back or is taken over.

    gnome_services.py idle-monitor IDLE_MS [--replace]
    gnome_services.py shell-focus SERVICE PATH APP_ID [--replace]
    gnome_services.py focus-signal PATH INTERFACE APP_ID

idle-monitor owns org.gnome.Mutter.IdleMonitor, answers GetIdletime with
IDLE_MS and prints each AddIdleWatch it is asked for. shell-focus owns SERVICE
and reports APP_ID as the focused window from Get and in a Changed signal sent
once the name is owned. Both let a later one take the name (--replace) and
exit when they lose it. focus-signal owns nothing: it sends Changed for APP_ID
on PATH, as anyone on the bus can. Each prints "ready" once it is set up.
"""

import sys

from gi.repository import Gio, GLib

IDLE_XML = """
<node>
  <interface name="org.gnome.Mutter.IdleMonitor">
    <method name="GetIdletime"><arg type="t" direction="out"/></method>
    <method name="AddIdleWatch">
      <arg type="t" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="AddUserActiveWatch"><arg type="u" direction="out"/></method>
    <method name="RemoveWatch"><arg type="u" direction="in"/></method>
    <signal name="WatchFired"><arg type="u"/></signal>
  </interface>
</node>"""

FOCUS_XML = """
<node>
  <interface name="{interface}">
    <method name="Get">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="u" direction="out"/>
    </method>
    <signal name="Changed">
      <arg type="s"/><arg type="s"/><arg type="s"/><arg type="u"/>
    </signal>
  </interface>
</node>"""



def own(conn, name, replace, then):
    """Owns `name`, letting a later owner take it; exits when it is taken."""
    def lost(*_):
        loop.quit()

    flags = Gio.BusNameOwnerFlags.ALLOW_REPLACEMENT
    if replace:
        flags |= Gio.BusNameOwnerFlags.REPLACE
    Gio.bus_own_name_on_connection(conn, name, flags, lambda *_: then(), lost)


def focus_values(app_id):
    return (app_id, app_id.rsplit(".", 1)[-1].lower(), "", 4242)


def idle_monitor(conn, idle_ms, replace):
    node = Gio.DBusNodeInfo.new_for_xml(IDLE_XML)
    watches = [0]

    def call(conn, sender, path, iface, method, params, invocation):
        if method == "GetIdletime":
            invocation.return_value(GLib.Variant("(t)", (int(idle_ms),)))
        elif method in ("AddIdleWatch", "AddUserActiveWatch"):
            watches[0] += 1
            print(method, *params.unpack(), flush=True)
            invocation.return_value(GLib.Variant("(u)", (watches[0],)))
        else:
            invocation.return_value(None)

    conn.register_object("/org/gnome/Mutter/IdleMonitor/Core", node.interfaces[0], call,
                         None, None)
    own(conn, "org.gnome.Mutter.IdleMonitor", replace, lambda: print("ready", flush=True))


def shell_focus(conn, service, path, app_id, replace):
    interface = service
    node = Gio.DBusNodeInfo.new_for_xml(FOCUS_XML.format(interface=interface))

    def call(conn, sender, obj, iface, method, params, invocation):
        invocation.return_value(GLib.Variant("(sssu)", focus_values(app_id)))

    def owned():
        conn.emit_signal(None, path, interface, "Changed",
                         GLib.Variant("(sssu)", focus_values(app_id)))
        conn.flush_sync(None)
        print("ready", flush=True)

    conn.register_object(path, node.interfaces[0], call, None, None)
    own(conn, service, replace, owned)


def focus_signal(conn, path, interface, app_id):
    conn.emit_signal(None, path, interface, "Changed",
                     GLib.Variant("(sssu)", focus_values(app_id)))
    conn.flush_sync(None)
    print("ready", flush=True)


loop = GLib.MainLoop()


def main():
    args = sys.argv[1:]
    replace = "--replace" in args
    args = [a for a in args if a != "--replace"]
    conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    if args[0] == "idle-monitor":
        idle_monitor(conn, args[1], replace)
    elif args[0] == "shell-focus":
        shell_focus(conn, args[1], args[2], args[3], replace)
    elif args[0] == "focus-signal":
        focus_signal(conn, args[1], args[2], args[3])
        return
    else:
        sys.exit(f"unknown service {args[0]}")
    loop.run()


if __name__ == "__main__":
    main()
