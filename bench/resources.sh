#!/usr/bin/env bash
# The app's cost at rest on each desktop (a measurement, not a test): for
# each run, one part script (resources_x11.sh, _sway, _kwin, _gnome) starts
# the desktop headless with one window in front, Vintrel with its popover
# closed and beside it an empty Qt program with one 1 s timer (the floor),
# lets the start-up settle, then watches both for SECONDS: scheduler run time
# and wakeups of each thread, and the app's peak resident memory. Each run's
# report is printed, then per desktop the median and range of the ratio
# app / empty program, the median wakeups a second of each, what one wakeup
# of each main thread costs (medians) and the app's minute's flush, and the
# highest peak memory. Goal: one wakeup a second, ratio at most 1.15, under
# 40 MB.
#
#   bench/resources.sh [--desktop x11|sway|kwin|gnome|all] [--runs N] [--trace DIR]
#                      [--shell-cost] [BUILD_DIR] [SECONDS] [SETTLE]
#
# Defaults: all desktops, 1 run, build, 60 s, 40 s of settling (Qt ends the
# pool threads of its start-up work after 30 s idle). --trace DIR writes the
# app's system calls with per-thread timestamps during each window to
# DIR/DESKTOP-RUN.strace (strace's cost then counts in the app's figures).
# --shell-cost also measures what the extension costs GNOME Shell (3 more
# windows per run). Runs as root: sway runs as nobody, the rest as root.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
desktops=(x11 sway kwin gnome)
runs=1
shell_cost=
trace_dir=
while [ $# -gt 0 ]; do
    case $1 in
        --desktop)
            [ "$2" = all ] || desktops=("$2")
            shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --trace) trace_dir=$(mkdir -p "$2" && cd "$2" && pwd); shift 2 ;;
        --shell-cost) shell_cost=shell; shift ;;
        -*) echo "unknown option $1" >&2; exit 2 ;;
        *) break ;;
    esac
done
build=${1:-build}
seconds=${2:-60}
settle=${3:-40}
for d in "${desktops[@]}"; do
    [ -f "$here/resources_$d.sh" ] || { echo "no desktop $d (x11, sway, kwin, gnome)" >&2; exit 2; }
done

results=$(mktemp)
trap 'rm -f "$results"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for d in "${desktops[@]}"; do
    for r in $(seq "$runs"); do
        echo "== $d, run $r of $runs ($(date -u +%H:%M:%S), load $(cut -d' ' -f1 /proc/loadavg))"
        trace=
        [ -z "$trace_dir" ] || trace="$trace_dir/$d-$r.strace"
        part=("$here/resources_$d.sh" "$build" "$seconds" "$settle")
        [ "$d" != gnome ] || [ -z "$shell_cost" ] || part+=(shell)
        if ! bench_trace=$trace bash "${part[@]}" | tee -a "$results" | grep -v '^result '; then
            echo "  (run failed)"
        fi
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

# result DESKTOP SECONDS APP_NS REF_NS APP_WAKEUPS REF_WAKEUPS HWM_KB TICK_NS REF_TICK_NS
#        STEPS STEP_NS
echo
echo "desktop  runs  ratio median (range)  wakeups/s app  empty  one wakeup app/empty" \
    "  flush   peak memory"
for d in "${desktops[@]}"; do
    awk -v want="$d" 'tolower($2) == want && $1 == "result" {
        n++; ratio[n] = $4 / $5; aw[n] = $6 / $3; rw[n] = $7 / $3
        tick[n] = $9 / 1e3; reftick[n] = $10 / 1e3
        if ($11 > 0) { flushes++; flush[flushes] = $12 / 1e3 }
        if ($8 > hwm) hwm = $8
    }
    function median(a, n,   i, j, t) {
        for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) {
            t = a[j]; a[j] = a[j - 1]; a[j - 1] = t
        }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    END {
        if (!n) { printf "%-8s no result\n", want; exit }
        m = median(ratio, n)
        printf "%-8s %4d  %5.2f (%.2f-%.2f)   %6.2f    %5.2f   %4.0f / %.0f us       %5.0f us  %5.1f MB\n",
            want, n, m, ratio[1], ratio[n], median(aw, n), median(rw, n), median(tick, n),
            median(reftick, n), flushes ? median(flush, flushes) : 0, hwm / 1024
    }' "$results"
done
