# shellcheck shell=bash
# What the resource scripts share (sourced by them).
#
#   require_executables FILE...      stops with a message unless each is executable
#   start_work                       makes $work and, on exit, ends the processes
#                                    in `pids` (and first kills those in `pids_killed`)
#                                    and removes it
#   schedstat_snapshot PID >FILE     one line per thread: tid, run time in ns, times run
#   schedstat_delta BEFORE AFTER     prints: run time in ns, times run, threads gone
#   report_at_rest DESKTOP SECONDS APP_NS REF_NS APP_RUNS REF_RUNS HWM_KB
#                                    prints the app's cost beside the empty Qt program's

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

# Scheduler counters are counted per thread, so that a thread ending between
# two snapshots (a Qt pool thread expiring, say) does not subtract its whole
# life from the totals.

schedstat_snapshot() {
    local t run wait slices
    for t in /proc/"$1"/task/*; do
        read -r run wait slices <"$t/schedstat" 2>/dev/null && echo "${t##*/} $run $slices"
    done
    : "$wait"
}

schedstat_delta() {
    awk 'NR == FNR { run[$1] = $2; times[$1] = $3; next }
         { r += $2 - run[$1]; n += $3 - times[$1]; seen[$1] = 1 }
         END { for (t in run) if (!(t in seen)) gone++; print r + 0, n + 0, gone + 0 }' "$1" "$2"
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
