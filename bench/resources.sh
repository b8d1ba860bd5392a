#!/usr/bin/env bash
# Resource budget of the running app (a measurement, not a test): Vintrel runs
# under its own Xvfb with one window in front and the popover closed, and
# beside it an empty Qt program with one 1-second timer (the floor). After the
# start-up settles (35 s), both are watched for SECONDS: scheduler run time and
# times scheduled (wakeups) of all threads from /proc/PID/task/*/schedstat,
# and the app's peak resident memory. Targets: run time at most 1.3 times the
# empty program's, at most 1.2 wakeups a second, under 40 MB.
#
#   bench/resources.sh [BUILD_DIR] [SECONDS]     (default: build, 60)
#
# BUILD_DIR must hold src/app/vintrel, tests/platform/x11_window_helper and
# bench/qt_idle_reference (a release build measures what users run).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-60}
# Qt ends the pool threads of its start-up work after 30 s idle; at rest is after that.
settle=35
app="$build/src/app/vintrel"
helper="$build/tests/platform/x11_window_helper"
reference="$build/bench/qt_idle_reference"
# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh"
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
"$app" 2>/dev/null &
app_pid=$!
pids+=($app_pid)
"$reference" 2>/dev/null &
ref_pid=$!
pids+=($ref_pid)
sleep "$settle"

ticks() { awk '{ print $14 + $15 }' "/proc/$app_pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
schedstat_snapshot "$app_pid" >"$work/app.before"
schedstat_snapshot "$ref_pid" >"$work/ref.before"
sleep "$seconds"
after=$(ticks)
schedstat_snapshot "$app_pid" >"$work/app.after"
schedstat_snapshot "$ref_pid" >"$work/ref.after"
read -r app_ns app_wake app_gone < <(schedstat_delta "$work/app.before" "$work/app.after")
read -r ref_ns ref_wake ref_gone < <(schedstat_delta "$work/ref.before" "$work/ref.after")
hwm_kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$app_pid/status")
rss_kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$app_pid/status")
total=$(awk '{ print $14 + $15 }' "/proc/$app_pid/stat")

kill -TERM "$app_pid"
wait "$app_pid" || true

awk -v b="$before" -v a="$after" -v hz="$hz" -v s="$seconds" -v hwm="$hwm_kb" -v rss="$rss_kb" \
    -v total="$total" -v ns="$app_ns" -v ref="$ref_ns" -v wake="$app_wake" -v refwake="$ref_wake" \
    -v gone="$((app_gone + ref_gone))" 'BEGIN {
    cpu = (a - b) / hz
    printf "cpu over %d s (after %s s start): %.3f s = %.4f %% of one core\n",
           s, "'"$settle"'", cpu, 100 * cpu / s
    printf "scheduler run time over %d s: app %.1f ms = %.4f %% of one core, " \
           "empty Qt program %.1f ms = %.4f %%\n", s, ns / 1e6, 100 * ns / 1e9 / s,
           ref / 1e6, 100 * ref / 1e9 / s
    printf "ratio app / empty Qt program: %.2f (target <= 1.3)\n", (ref > 0 ? ns / ref : 0)
    printf "wakeups a second: app %.2f (target <= 1.2), empty Qt program %.2f\n",
           wake / s, refwake / s
    if (gone > 0) printf "threads that ended while measured (their last run time is missing): %d\n", gone
    printf "cpu since start: %.2f s\n", total / hz
    printf "peak resident memory (VmHWM): %.1f MB, now %.1f MB (target < 40 MB)\n",
           hwm / 1024, rss / 1024
}'
day=$(ls "$work/data"/*/*.json 2>/dev/null | head -n 1 || true)
[ -n "$day" ] && echo "day file after SIGTERM: $(basename "$day"), $(wc -c <"$day") bytes"
