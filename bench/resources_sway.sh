#!/usr/bin/env bash
# CPU cost of the running app on sway (a measurement, not a test): a headless
# sway (as an unprivileged user: it refuses root) with one Qt window in front,
# Vintrel with its popover closed, and beside it an empty Qt 6 program with
# one 1 s timer on the same display. After SETTLE seconds both are watched
# for SECONDS (see measure_at_rest in common.sh).
#
#   bench/resources_sway.sh [BUILD_DIR] [SECONDS] [SETTLE]   (default: build, 60, 40)
#
# Without a tray the app waits for one to announce itself, with no looks of
# its own.
#
# BUILD_DIR must hold src/app/vintrel, bench/qt_idle_reference and
# tests/platform/wayland_window_helper (or bench/wayland_window_helper).
set -euo pipefail
# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh"
read_part_arguments "$@"
user=65534
require_executables "$app" "$reference" "$helper"
start_work
chmod 755 "$work"
mkdir -m 700 "$work/sway-run"
chown "$user:$user" "$work/sway-run"
printf 'output HEADLESS-1 resolution 1280x800\nxwayland disable\n' >"$work/sway.conf"
chmod 644 "$work/sway.conf"

env -u SWAYSOCK -u WAYLAND_DISPLAY -u DISPLAY HOME="$work" XDG_RUNTIME_DIR="$work/sway-run" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    setpriv --reuid="$user" --regid="$user" --clear-groups sway -c "$work/sway.conf" \
    >/dev/null 2>&1 &
sway_pid=$!
pids+=("$sway_pid")
for _ in $(seq 100); do
    [ -S "$work/sway-run/sway-ipc.$user.$sway_pid.sock" ] && [ -S "$work/sway-run/wayland-1" ] && break
    sleep 0.1
done
[ -S "$work/sway-run/wayland-1" ] || { echo "sway did not start" >&2; exit 1; }

export WAYLAND_DISPLAY="$work/sway-run/wayland-1" SWAYSOCK="$work/sway-run/sway-ipc.$user.$sway_pid.sock" \
    QT_QPA_PLATFORM=wayland XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" \
    XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" TMPDIR="$work/tmp"
unset DISPLAY
"$helper" org.example.Editor >/dev/null &
pids+=($!)
start_app_and_reference /dev/null

measure_at_rest sway "$seconds" "$app_pid" "$reference_pid"
show_day_file "$app_pid"
