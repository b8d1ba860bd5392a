#!/usr/bin/env bash
# CPU cost of the running app on GNOME Shell (a measurement, not a test): a
# headless gnome-shell on private session and system buses (a stand-in logind
# on the system bus) with the app's shell extension enabled, one Qt window in
# front, Vintrel with its popover closed, and beside it an empty Qt 6 program
# with one 1 s timer on the same display. After SETTLE seconds both are
# watched for SECONDS (see measure_at_rest in common.sh).
#
# With "shell" as fourth argument, also the shell's extra CPU caused by the
# extension: the shell's run time over SECONDS with the extension enabled
# (and the app reading it), then with the extension disabled and everything
# else still running, then enabled again; the mean of the enabled spells less
# the disabled one is what the extension costs the shell.
#
#   bench/resources_gnome.sh [BUILD_DIR] [SECONDS] [SETTLE] [shell]   (default: build, 60, 40)
#
# The app shows no tray icon of its own while the extension shows its button.
#
# BUILD_DIR must hold src/app/vintrel, bench/qt_idle_reference,
# tests/platform/wayland_window_helper (or bench/wayland_window_helper) and
# the extension the build configures (gnome-extension/43 or 45).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/common.sh
. "$here/common.sh"
read_part_arguments "$@"
shell_cost=${4:-}
require_executables "$app" "$reference" "$helper"
variant=45
[[ $(gnome-shell --version) =~ ([0-9]+) ]] && [ "${BASH_REMATCH[1]}" -lt 45 ] && variant=43
extension=$(echo "$build/gnome-extension/$variant"/*@*)
[ -f "$extension/metadata.json" ] || { echo "missing the extension in $build/gnome-extension" >&2; exit 1; }
uuid=${extension##*/}

start_work
mkdir -m 700 "$work/shell-run"
mkdir -p "$work/home/.config/glib-2.0/settings" "$work/home/.local/share/gnome-shell/extensions"
cp -r "$extension" "$work/home/.local/share/gnome-shell/extensions/"
printf "[org/gnome/shell]\nenabled-extensions=['%s']\nwelcome-dialog-last-shown-version='999'\n" \
    "$uuid" >"$work/home/.config/glib-2.0/settings/keyfile"

for b in session system; do
    dbus-daemon --session --nofork --print-address=1 >"$work/$b.address" 2>/dev/null &
    pids+=($!)
done
for b in session system; do
    for _ in $(seq 100); do [ -s "$work/$b.address" ] && break; sleep 0.1; done
done
session_bus=$(head -1 "$work/session.address")
system_bus=$(head -1 "$work/system.address")
DBUS_SYSTEM_BUS_ADDRESS=$system_bus /usr/bin/python3 "$here/../tests/platform/fakes/shell_logind.py" \
    >"$work/logind.out" &
pids+=($!)
for _ in $(seq 100); do grep -q ready "$work/logind.out" && break; sleep 0.1; done

# The shell's user, as gnome-extensions must see it too.
shell_env=(DBUS_SESSION_BUS_ADDRESS="$session_bus" DBUS_SYSTEM_BUS_ADDRESS="$system_bus"
    HOME="$work/home" XDG_RUNTIME_DIR="$work/shell-run" XDG_CONFIG_HOME="$work/home/.config"
    XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache"
    GSETTINGS_BACKEND=keyfile XDG_CURRENT_DESKTOP=GNOME)
env -u WAYLAND_DISPLAY -u DISPLAY -u XDG_SESSION_TYPE "${shell_env[@]}" \
    gnome-shell --headless --virtual-monitor 1280x800 --wayland --wayland-display=gnome-bench \
    >"$work/shell.log" 2>&1 &
shell_pid=$!
pids_killed+=("$shell_pid")  # gnome-shell crashes on SIGTERM
call() {
    DBUS_SESSION_BUS_ADDRESS=$session_bus gdbus call --session --dest "$1" --object-path "$2" \
        --method "$3" "${@:4}" 2>/dev/null
}
overview() {
    call org.gnome.Shell /org/gnome/Shell org.freedesktop.DBus.Properties.Get \
        org.gnome.Shell OverviewActive
}
for _ in $(seq 300); do
    [ -S "$work/shell-run/gnome-bench" ] && overview >/dev/null && break
    sleep 0.1
done
overview >/dev/null || { echo "gnome-shell did not start:" >&2; tail "$work/shell.log" >&2; exit 1; }

export WAYLAND_DISPLAY="$work/shell-run/gnome-bench" QT_QPA_PLATFORM=wayland \
    DBUS_SESSION_BUS_ADDRESS="$session_bus" DBUS_SYSTEM_BUS_ADDRESS="$system_bus" \
    XDG_CURRENT_DESKTOP=GNOME XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" \
    XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" TMPDIR="$work/tmp"
unset DISPLAY SWAYSOCK
"$helper" org.example.Editor >/dev/null &
pids+=($!)

# The shell starts in the Overview (it may open it only after a moment):
# Escape, through Mutter's remote desktop, closes it and focuses the window.
# Closed once it stays closed for a second. One client does it all: Mutter
# ends a remote desktop session when its client leaves the bus.
escape() {
    DBUS_SESSION_BUS_ADDRESS=$session_bus /usr/bin/python3 - <<'EOF' 2>/dev/null || true
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
desktop = 'org.gnome.Mutter.RemoteDesktop'
session = bus.call_sync(desktop, '/org/gnome/Mutter/RemoteDesktop', desktop, 'CreateSession',
                        None, GLib.VariantType('(o)'), 0, -1, None).unpack()[0]
def call(method, args=None):
    bus.call_sync(desktop, session, desktop + '.Session', method, args, None, 0, -1, None)
call('Start')
for down in (True, False):
    call('NotifyKeyboardKeysym', GLib.Variant('(ub)', (0xff1b, down)))
call('Stop')
EOF
}
closed=0
for _ in $(seq 40); do
    if [[ $(overview) == *false* ]]; then
        closed=$((closed + 1))
        [ $closed -gt 2 ] && break
    else
        closed=0
        escape
    fi
    sleep 0.5
done
[ $closed -gt 2 ] || { echo "the Overview did not close" >&2; exit 1; }

start_app_and_reference "$work/app.log"
if grep -q "gnome-extensions enable" "$work/app.log"; then
    echo "the app does not see the extension:" >&2
    cat "$work/app.log" >&2
    exit 1
fi

schedstat_snapshot "$shell_pid" >"$work/shell.before"
measure_at_rest GNOME "$seconds" "$app_pid" "$reference_pid"
schedstat_snapshot "$shell_pid" >"$work/shell.after"
[ "$shell_cost" = shell ] || { show_day_file "$app_pid"; exit 0; }
read -r shell_on_ns shell_on_wake _ < <(schedstat_delta "$work/shell.before" "$work/shell.after")

# The shell, the app still running, with the extension disabled, then enabled
# again: the two enabled spells bracket the disabled one, so that a drift of
# the shell's own shows as a difference between them.
shell_spell() {
    env "${shell_env[@]}" gnome-extensions "$1" "$uuid"
    sleep 5
    schedstat_snapshot "$shell_pid" >"$work/shell.before"
    sleep "$seconds"
    schedstat_snapshot "$shell_pid" >"$work/shell.after"
    schedstat_delta "$work/shell.before" "$work/shell.after"
}
read -r shell_off_ns shell_off_wake _ < <(shell_spell disable)
read -r shell_again_ns shell_again_wake _ < <(shell_spell enable)

awk -v s="$seconds" -v on="$shell_on_ns" -v off="$shell_off_ns" -v again="$shell_again_ns" \
    -v onw="$shell_on_wake" -v offw="$shell_off_wake" -v againw="$shell_again_wake" 'BEGIN {
    printf "gnome-shell over %d s each, the app running:\n", s
    printf "  extension enabled:     %.1f ms, %.2f wakeups a second\n", on / 1e6, onw / s
    printf "  extension disabled:    %.1f ms, %.2f wakeups a second\n", off / 1e6, offw / s
    printf "  enabled again:         %.1f ms, %.2f wakeups a second\n", again / 1e6, againw / s
    extra = (on + again) / 2 - off
    printf "  the extension'"'"'s extra: %.1f ms = %.4f %% of one core\n", extra / 1e6,
        100 * extra / 1e9 / s
}'
show_day_file "$app_pid"
