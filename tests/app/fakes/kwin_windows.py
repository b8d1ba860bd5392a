#!/usr/bin/python3
"""Reports what KWin makes of the windows of one process, for tests on a real
KWin: loads a KWin script that calls back with such a window's caption, frame
and flags when it appears and whenever its frame or flags change. Prints
"ready" once the script runs, then one JSON line per report:
{"caption", "x", "y", "width", "height", "skipTaskbar", "skipSwitcher",
"skipPager", "keepAbove"}.

    kwin_windows.py PID
"""

import json
import sys
import tempfile

from gi.repository import Gio, GLib

PATH = "/Windows"
IFACE = "org.vintrel.test.Windows"
NODE = Gio.DBusNodeInfo.new_for_xml(f"""
<node><interface name="{IFACE}"><method name="Report"><arg type="s" direction="in"/></method>
</interface></node>""")

SCRIPT = """(function () {
    var pid = %d, service = %s;
    function report(w) {
        var g = w.frameGeometry;
        callDBus(service, "%s", "%s", "Report", JSON.stringify({
            caption: String(w.caption), x: g.x, y: g.y, width: g.width, height: g.height,
            skipTaskbar: !!w.skipTaskbar, skipSwitcher: !!w.skipSwitcher,
            skipPager: !!w.skipPager, keepAbove: !!w.keepAbove}));
    }
    function watch(w) {
        if (!w || w.pid !== pid) return;
        report(w);
        w.frameGeometryChanged.connect(function () { report(w); });
        w.skipTaskbarChanged.connect(function () { report(w); });
    }
    (workspace.windowAdded || workspace.clientAdded).connect(watch);
    (workspace.windowList ? workspace.windowList() : workspace.clientList()).forEach(watch);
})();
"""


def call(conn, method, args, reply):
    return conn.call_sync("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", method, args,
                          GLib.VariantType(reply), Gio.DBusCallFlags.NONE, 5000, None)


def main():
    pid = int(sys.argv[1])
    conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def method_call(_conn, _sender, _path, _iface, _method, params, invocation):
        print(params.unpack()[0], flush=True)
        invocation.return_value(None)

    conn.register_object(PATH, NODE.interfaces[0], method_call, None, None)
    script = tempfile.NamedTemporaryFile("w", suffix=".js")
    script.write(SCRIPT % (pid, json.dumps(conn.get_unique_name()), PATH, IFACE))
    script.flush()
    name = f"vintrel-test-windows-{pid}"
    call(conn, "loadScript", GLib.Variant("(ss)", (script.name, name)), "(i)")
    call(conn, "start", None, "()")
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
