#!/usr/bin/env bash
# CPU cost of the running app on KWin (a measurement, not a test): a headless
# KWin (--virtual, a copy of kwin_wayland run from a temporary folder, as the
# tests do) on a session bus of its own, one Qt window in front, Vintrel with
# its popover closed (it loads its KWin script over D-Bus), and beside it an
# empty Qt 6 program with one 1 s timer on the same display. After SETTLE
# seconds both are watched for SECONDS (see measure_at_rest in common.sh).
#
#   bench/resources_kwin.sh [BUILD_DIR] [SECONDS] [SETTLE]   (default: build, 60, 40)
#
# BUILD_DIR must hold src/app/vintrel, bench/qt_idle_reference and
# tests/platform/wayland_window_helper (or bench/wayland_window_helper).
set -euo pipefail
# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh"
read_part_arguments "$@"
require_executables "$app" "$reference" "$helper" /usr/bin/kwin_wayland
start_work
start_session_bus

# KWin refuses to run the same binary twice under one user: a copy of its own.
mkdir -m 700 "$work/kwin-run"
cp /usr/bin/kwin_wayland "$work/kwin_wayland"
env -u WAYLAND_DISPLAY -u DISPLAY -u QT_QPA_PLATFORM -u SWAYSOCK \
    DBUS_SESSION_BUS_ADDRESS="$session_bus" XDG_RUNTIME_DIR="$work/kwin-run" HOME="$work" \
    "$work/kwin_wayland" --virtual --width 1280 --height 800 --socket kwin-bench \
    >"$work/kwin.log" 2>&1 &
pids+=($!)
for _ in $(seq 150); do
    [ -S "$work/kwin-run/kwin-bench" ] && on_bus org.kde.KWin && break
    sleep 0.1
done
on_bus org.kde.KWin || { echo "KWin did not start:" >&2; tail "$work/kwin.log" >&2; exit 1; }

export WAYLAND_DISPLAY="$work/kwin-run/kwin-bench" QT_QPA_PLATFORM=wayland \
    DBUS_SESSION_BUS_ADDRESS="$session_bus" XDG_RUNTIME_DIR="$work/run" \
    XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" \
    TMPDIR="$work/tmp"
unset DISPLAY SWAYSOCK
"$helper" org.example.Editor >/dev/null &
pids+=($!)
start_app_and_reference "$work/app.log"
measure_at_rest KWin "$seconds" "$app_pid" "$reference_pid"
show_day_file "$app_pid"
