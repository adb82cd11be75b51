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

# USB adapters between the box and the program (stb-sim --adapter-latency, --adapter-event-char),
# as the benchmarks' --adapter lists name them: "MS" (a latency timer of MS milliseconds) or "MS:C"
# (the same adapter with C as its event character, as the Windows program's port settings ask).
#   check_adapter_list LIST      fails with a message unless LIST is such a comma-separated list
#   adapter_options ENTRY        stb-sim's options for the adapter, one a line
#   adapter_label ENTRY          the adapter in words, for the tables
#   adapter_name ENTRY           a file name for its run
check_adapter_list() {
    [[ "$1" =~ ^([0-9]+(\.[0-9]+)?(:[^,])?(,|$))*$ ]] ||
        { echo "--adapter: latency timers in ms, each maybe with ':C' for an event character, comma-separated" >&2; return 2; }
}
adapter_options() {
    printf '%s\n' --adapter-latency "${1%%:*}"
    [[ "$1" != *:* ]] || printf '%s\n' --adapter-event-char "${1#*:}"
}
adapter_label() {
    if [[ "$1" == *:* ]]; then echo "latency timer ${1%%:*} ms, event character '${1#*:}'"
    else echo "latency timer $1 ms"; fi
}
adapter_name() {
    if [[ "$1" == *:* ]]; then echo "adapter${1%%:*}ev$(printf '%d' "'${1#*:}")"
    else echo "adapter$1"; fi
}
