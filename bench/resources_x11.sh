#!/usr/bin/env bash
# CPU cost of the running app under X11 (a measurement, not a test; run by
# bench/resources.sh): Vintrel under its own Xvfb with a tray and one window
# in front, its popover closed, and beside it an empty Qt program with one
# 1-second timer. After SETTLE seconds both are watched for SECONDS (see
# measure_at_rest in common.sh); then the app gets SIGTERM and its day file is
# shown, to tell that it was recording.
#
#   bench/resources_x11.sh [BUILD_DIR] [SECONDS] [SETTLE]   (default: build, 60, 40)
#
# BUILD_DIR must hold src/app/vintrel, tests/platform/x11_window_helper and
# bench/qt_idle_reference (a release build measures what users run).
set -euo pipefail
# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh"
read_part_arguments "$@"
helper="$build/tests/platform/x11_window_helper"
require_executables "$app" "$helper" "$reference"
start_work

# Xvfb tells the display number it chose once it accepts connections.
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null &
pids+=($!)
read -r -t 10 display <&3 || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" \
    XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" TMPDIR="$work/tmp" QT_QPA_PLATFORM=xcb

# A tray host, as on a desktop (without one the app keeps looking for a minute).
# (sid has no trayer: stalonetray, eight 24-pixel slots at the top right.)
if command -v trayer >/dev/null; then
    trayer --edge top --align right --widthtype pixel --width 200 --heighttype pixel \
        --height 24 >/dev/null 2>&1 &
    pids+=($!)
    sleep 0.5
elif command -v stalonetray >/dev/null; then
    stalonetray --config /dev/null --geometry 8x1-0+0 --icon-size 24 --icon-gravity NE \
        --grow-gravity NE --no-shrink >/dev/null 2>&1 &
    pids+=($!)
    sleep 0.5
fi
"$helper" --class editor,Editor --activate >/dev/null &
pids+=($!)
start_app_and_reference /dev/null

measure_at_rest X11 "$seconds" "$app_pid" "$reference_pid"
show_day_file "$app_pid"
