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

# ---- What both benchmarks measure alike; each defines upgrade NAME FOLDER BAUD, and $work ----

# ratio_of NAME: from NAME.json (stb-sim's summary), "ratio took limit bytes ratio_net late": the
# time from the start command to the success line less the quiet gap (took, s), over the time its
# bytes need on the line (limit, s); and the same less the simulator's own late wake-ups (late, s).
ratio_of() {
    local t0 t1 bytes late
    read -r t0 t1 bytes late < <(exchange "$work/$1.json")
    awk -v t0="$t0" -v t1="$t1" -v b="$bytes" -v q="$QUIET_MS" -v baud="$BAUD" -v late="$late" 'BEGIN {
        took = (t1 - t0 - q) / 1000; limit = b * 10 / baud
        printf "%.4f %.3f %.3f %d %.4f %.3f\n", took / limit, took, limit, b, (took - late / 1000) / limit, late / 1000 }'
}
say_ratio() {  # say_ratio LABEL "ratio took limit bytes ratio_net late"
    echo "$2" | awk -v label="$1" '{
        printf "  %s: %.3f s for %d bytes, the line needs %.3f s: ratio %.4f (%.4f without the simulator'"'"'s %.3f s late)\n",
            label, $2, $4, $3, $1, $5, $6 }'
}

# adapter_upgrades WHAT: one upgrade at $BAUD through each adapter of $adapter_list (none when it is
# empty), of $adapter_kib KiB ($work/big when that is $kib), with the box's quiet gap an adapter
# needs ($ADAPTER_QUIET_MS); says each ratio and keeps it in $work/NAME.ratio; sets `adapters`.
adapter_upgrades() {
    [ -n "$adapter_list" ] || return 0
    adapters=(${adapter_list//,/ })
    local folder="$work/big"
    if [ "$adapter_kib" -ne "$kib" ]; then
        folder="$work/adapter"
        make_current_folder "$folder" $((adapter_kib * 1024))
    fi
    say "$1 at $BAUD baud through a USB adapter: ${adapter_list//,/, }; $adapter_kib KiB, one run each"
    local line_quiet_ms=$QUIET_MS adapter name
    QUIET_MS=$ADAPTER_QUIET_MS
    for adapter in "${adapters[@]}"; do
        name=$(adapter_name "$adapter")
        mapfile -t SIM_EXTRA < <(adapter_options "$adapter")
        upgrade "$name" "$folder" "$BAUD"
        SIM_EXTRA=()
        ratio_of "$name" >"$work/$name.ratio"
        say_ratio "$(adapter_label "$adapter")" "$(cat "$work/$name.ratio")"
    done
    QUIET_MS=$line_quiet_ms
}
