# Scheduler counters of every thread of a process (sourced by the resource
# scripts). Counted per thread, so that a thread ending between two snapshots
# (a Qt pool thread expiring, say) does not subtract its whole life from the
# totals.
#
#   schedstat_snapshot PID >FILE     one line per thread: tid, run time in ns, times run
#   schedstat_delta BEFORE AFTER     prints: run time in ns, times run, threads gone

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
