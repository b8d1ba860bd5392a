# shellcheck shell=bash
# What the resource scripts share (sourced by them).
#
#   read_part_arguments [BUILD_DIR] [SECONDS] [SETTLE]
#                                    $build (default build), $seconds (60), $settle (40),
#                                    the programs $app and $reference, and the Wayland
#                                    window $helper of the tests (or of the bench)
#   require_executables FILE...      stops with a message unless each is executable
#   start_work                       makes $work and, on exit, ends the processes
#                                    in `pids` (and first kills those in `pids_killed`)
#                                    and removes it
#   start_session_bus                starts a private D-Bus session bus: $session_bus
#   on_bus NAME                      whether NAME has an owner on $session_bus
#   schedstat_snapshot PID >FILE     one line per thread: tid, run time in ns, times run, name
#   schedstat_delta BEFORE AFTER     prints: run time in ns, times run, threads gone
#   main_thread_steps SECONDS APP_PID REF_PID
#                                    the main threads' schedstat 4 times a second
#   step_costs FILE                  what one wakeup of each costs; the app's flushes
#   thread_wakeups BEFORE AFTER SECONDS
#                                    prints each thread's name and wakeups a second
#   report_at_rest DESKTOP SECONDS APP_NS REF_NS APP_RUNS REF_RUNS HWM_KB
#                                    prints the app's cost beside the empty Qt program's
#   start_app_and_reference LOG      starts $app (its stderr to LOG) and
#                                    $reference beside it, waits $settle seconds:
#                                    $app_pid, $reference_pid
#   measure_at_rest DESKTOP SECONDS APP_PID REF_PID
#                                    watches both for SECONDS, prints the report, the
#                                    app's threads and a line "result DESKTOP ..." for
#                                    resources.sh; with $bench_trace set, the app's system
#                                    calls meanwhile go to that file (strace -f -tt)
#   show_day_file PID                ends the app with SIGTERM and shows the day file it
#                                    left, to tell that it was recording

read_part_arguments() {
    build=$(cd "${1:-build}" && pwd)
    seconds=${2:-60}
    # Qt ends the pool threads of its start-up work after 30 s idle; at rest is after that.
    settle=${3:-40}
    app="$build/src/app/vintrel"
    reference="$build/bench/qt_idle_reference"
    helper="$build/tests/platform/wayland_window_helper"
    [ -x "$helper" ] || helper="$build/bench/wayland_window_helper"
}

require_executables() {
    local f
    for f in "$@"; do
        [ -x "$f" ] || { echo "missing $f (build it first)" >&2; exit 1; }
    done
}

# $work holds run/ (0700), data/, config/ and tmp/ for the app's XDG folders.
start_work() {
    work=$(mktemp -d)
    pids=()
    pids_killed=()
    trap end_work EXIT
    mkdir -m 700 "$work/run"
    mkdir -p "$work/data" "$work/config" "$work/tmp"
}

end_work() {
    local p
    for p in "${pids_killed[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}

start_session_bus() {
    dbus-daemon --session --nofork --print-address=1 >"$work/session.address" 2>/dev/null &
    pids+=($!)
    for _ in $(seq 100); do [ -s "$work/session.address" ] && break; sleep 0.1; done
    session_bus=$(head -1 "$work/session.address")
}

on_bus() {
    DBUS_SESSION_BUS_ADDRESS=$session_bus gdbus call --session --dest org.freedesktop.DBus \
        --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner "$1" \
        2>/dev/null | grep -q true
}

# Scheduler counters are counted per thread, so that a thread ending between
# two snapshots (a Qt pool thread expiring, say) does not subtract its whole
# life from the totals.

schedstat_snapshot() {
    local t run wait slices name
    for t in /proc/"$1"/task/*; do
        read -r run wait slices <"$t/schedstat" 2>/dev/null || continue
        read -r name <"$t/comm" 2>/dev/null || name='?'
        echo "${t##*/} $run $slices ${name// /_}"
    done
    : "$wait"
}

schedstat_delta() {
    awk 'NR == FNR { run[$1] = $2; times[$1] = $3; next }
         { r += $2 - run[$1]; n += $3 - times[$1]; seen[$1] = 1 }
         END { for (t in run) if (!(t in seen)) gone++; print r + 0, n + 0, gone + 0 }' "$1" "$2"
}

# The main threads' run time in ns and times run, four times a second for
# SECONDS (builtins only: the watching costs no process a step).
main_thread_steps() {
    local end=$((SECONDS + $1)) a b r pause
    exec {pause}<> <(:)  # a pipe nobody writes: read -t on it waits
    while [ $SECONDS -lt "$end" ]; do
        read -r a _ b <"/proc/$2/task/$2/schedstat"
        read -r r _ <"/proc/$3/task/$3/schedstat"
        echo "$a $b $r"
        read -r -t 0.25 -u "$pause" _ || true
    done
    exec {pause}<&-
}

# What one wakeup of each main thread costs in ns (the median over the
# quarter seconds in which it ran: the second's tick), and the app's larger
# steps (over three times its median: the minute's flush, which writes and
# syncs): prints APP_NS REF_NS STEPS STEP_NS (the mean of those) STEP_RUNS
# (the app's times run in them beyond the tick they follow).
step_costs() {
    awk 'function median(x, n,   i, j, t) {
             for (i = 2; i <= n; i++) for (j = i; j > 1 && x[j - 1] > x[j]; j--) {
                 t = x[j]; x[j] = x[j - 1]; x[j - 1] = t
             }
             return n ? x[int((n + 1) / 2)] : 0
         }
         NR > 1 {
             if ($1 > a) { app[++na] = $1 - a; runs[na] = $2 - b }
             if ($3 > r) ref[++nr] = $3 - r
         }
         { a = $1; b = $2; r = $3 }
         END {
             for (i = 1; i <= na; i++) all[i] = app[i]
             ma = median(all, na); mr = median(ref, nr)
             for (i = 1; i <= na; i++)
                 if (app[i] > 3 * ma) { big++; bigns += app[i]; bigruns += runs[i] - 1 }
             print ma, mr, big + 0, big ? bigns / big : 0, bigruns + 0
         }' "$1"
}

# Threads that ended while watched show as "(ended)", their last spell uncounted.
thread_wakeups() {
    awk -v s="$3" 'NR == FNR { times[$1] = $3; name[$1] = $4; next }
         { printf "    %-18s %6.2f wakeups a second\n", $4, ($3 - times[$1]) / s; seen[$1] = 1 }
         END { for (t in times) if (!(t in seen)) printf "    %-18s (ended)\n", name[t] }' "$1" "$2"
}

report_at_rest() {
    awk -v d="$1" -v s="$2" -v a="$3" -v r="$4" -v aw="$5" -v rw="$6" -v hwm="$7" 'BEGIN {
    printf "over %d s on %s, popover closed:\n", s, d
    printf "  vintrel:               %.1f ms = %.4f %% of one core\n", a / 1e6, 100 * a / 1e9 / s
    printf "  empty Qt 1 s timer:    %.1f ms = %.4f %% of one core\n", r / 1e6, 100 * r / 1e9 / s
    printf "  ratio:                 %.2f\n", a / r
    printf "  wakeups a second:      vintrel %.2f, empty Qt program %.2f\n", aw / s, rw / s
    printf "  vintrel peak resident memory (VmHWM): %.1f MB\n", hwm / 1024
}'
}

# $app, $reference and $settle are the sourcing script's.
# shellcheck disable=SC2154
start_app_and_reference() {
    "$app" 2>"$1" &
    app_pid=$!
    pids+=("$app_pid")
    "$reference" 2>/dev/null &
    reference_pid=$!
    pids+=("$reference_pid")
    sleep "$settle"
}

measure_at_rest() {
    local desktop=$1 seconds=$2 app_pid=$3 ref_pid=$4 app_ns app_wake ref_ns ref_wake gone hwm_kb
    local tick_ns ref_tick_ns steps step_ns step_runs
    local tracer=
    if [ -n "${bench_trace:-}" ]; then
        strace -f -tt -o "$bench_trace" -p "$app_pid" 2>/dev/null &
        tracer=$!
        sleep 1
    fi
    schedstat_snapshot "$app_pid" >"$work/app.before"
    schedstat_snapshot "$ref_pid" >"$work/ref.before"
    main_thread_steps "$seconds" "$app_pid" "$ref_pid" >"$work/steps"
    schedstat_snapshot "$app_pid" >"$work/app.after"
    schedstat_snapshot "$ref_pid" >"$work/ref.after"
    if [ -n "$tracer" ]; then
        kill "$tracer"
        wait "$tracer" 2>/dev/null || true
        echo "  (traced: the app's figures include strace's cost; calls in $bench_trace)"
    fi
    read -r app_ns app_wake gone < <(schedstat_delta "$work/app.before" "$work/app.after")
    read -r ref_ns ref_wake _ < <(schedstat_delta "$work/ref.before" "$work/ref.after")
    hwm_kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$app_pid/status")
    report_at_rest "$desktop" "$seconds" "$app_ns" "$ref_ns" "$app_wake" "$ref_wake" "$hwm_kb"
    echo "  vintrel's threads:"
    thread_wakeups "$work/app.before" "$work/app.after" "$seconds"
    read -r tick_ns ref_tick_ns steps step_ns step_runs < <(step_costs "$work/steps")
    awk -v a="$tick_ns" -v r="$ref_tick_ns" -v n="$steps" -v f="$step_ns" -v fr="$step_runs" \
        -v w="$app_wake" -v s="$seconds" 'BEGIN {
        printf "  one wakeup of the main thread (median): vintrel %.0f us, empty Qt program " \
               "%.0f us (ratio %.2f)\n", a / 1e3, r / 1e3, r ? a / r : 0
        if (n) printf "  larger steps (the minute'"'"'s flush): %d, %.0f us and %.1f times run " \
                      "each; without them %.2f wakeups a second\n", n, f / 1e3, fr / n,
                      (w - fr) / s
    }'
    [ "$gone" -eq 0 ] || echo "  (a thread ended while watched: settle longer)"
    echo "result ${desktop%% *} $seconds $app_ns $ref_ns $app_wake $ref_wake $hwm_kb" \
        "$tick_ns $ref_tick_ns $steps $step_ns"
}

show_day_file() {
    local day
    kill -TERM "$1"
    wait "$1" || true
    day=$(find "$work/data" -name "*.json" -print -quit)
    if [ -n "$day" ]; then
        echo "  day file after SIGTERM: $(basename "$day"), $(wc -c <"$day") bytes"
    else
        echo "  no day file after SIGTERM: the app recorded nothing"
    fi
}
