# Shared by the benchmark scripts (bench/run.sh, bench/parallel.sh, bench/wine.sh): processes and
# their processor time, stb-sim's summary of an upgrade, and the figures of the tables.

# Stops a process of ours and everything it started, deepest first, each by its id.
stop_tree() {
    local child
    for child in $(pgrep -P "$1" || true); do stop_tree "$child"; done
    kill "$1" 2>/dev/null || true
}

# Nanoseconds of processor time a running process has used, all its threads together.
cpu_ns() {
    [ -n "$1" ] || { echo 0; return; }
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d\n", s }'
}

# From stb-sim's summary: the moment of the start command ("ok"), that of the program's last byte
# (the 0x1F it sends with the success line), the bytes exchanged from the one to the other, both
# ways, and how late (in ms, summed) the simulator wrote the box's bytes that the program then
# answered (a paced line only: its wake-ups can come late; those are the simulator's delays, not
# the program's). Prints "start_ms end_ms bytes late_ms"; fails unless the box finished.
exchange() {
    [ "$(summary_value "$1" finished)" = true ] || { echo "the box did not finish: $(cat "$1")" >&2; return 1; }
    echo "$(summary_value "$1" upload_start_ms) $(summary_value "$1" upload_end_ms)" \
        "$(summary_value "$1" upload_bytes) $(summary_value "$1" upload_late_ms)"
}

# The median of the numbers on standard input, one a line ("nan" when there are none).
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Seconds as milliseconds for a table ("–" where there is no figure).
ms() { awk -v v="$1" 'BEGIN { if (v == "nan" || v == "") print "–"; else printf "%.1f ms", v * 1000 }'; }
