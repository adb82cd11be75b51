# One rack of N positions (downloader --rack), as a line runs it: N stb-sims at 115200 baud, each
# position its own folder with a copy of one image, the word once on standard input, the rack's
# output a file (a line per change). Three runs of the rack; each position's ratio to the line
# limit from its stb-sim's summary. Sourced by run.sh, whose settings and helpers (box_options,
# ratio_of, say_ratio, the mode word) it uses.
#   rack_upgrades N RUNS    runs them and says each one's figures
#   rack_rows               the rows of run.sh's table

rack_upgrades() {
    local n=$1 runs=$2 run i status box
    mapfile -t box < <(box_options)
    say "one rack of $n positions at $BAUD baud, $kib KiB each, the same image: $runs runs of downloader --rack"
    (umask 077 && printf '%s\n' "$word" >"$work/word")
    make_current_folder "$work/rack-image" $((kib * 1024))
    : >"$work/rack.ratios"; : >"$work/rack.status"
    for ((run = 1; run <= runs; run++)); do
        : >"$work/rack$run.txt"
        local sims=()
        for ((i = 1; i <= n; i++)); do
            rm -rf "$work/rack$run-$i"
            cp -r "$work/rack-image" "$work/rack$run-$i"
            start_stb_sim "$work/rack$run-$i.sim" "$work/rack$run-$i.trace" "$stb_sim" "${box[@]}" \
                --baud "$BAUD" --summary "$work/rack$run-$i.json" ||
                { echo "stb-sim $i did not start" >&2; return 1; }
            sims[i]=$STB_SIM_PID
            echo "rack$run-$i $STB_SIM_PORT" >>"$work/rack$run.txt"
        done
        status=0
        # The rack and its positions' programs (which inherit it) ahead of ordinary work, as the
        # program of run.sh's paced upgrades.
        (cd "$work" && DOWNLOADER_RECORD_DIR="$work/rack-records" timeout $((LIMIT * 2)) \
            "${PACED_AHEAD[@]}" "$downloader" --rack "rack$run.txt" <"$work/word") \
            >"$work/rack$run.out" 2>"$work/rack$run.err" || status=$?
        for ((i = 1; i <= n; i++)); do
            kill "${sims[i]}" 2>/dev/null || true
            wait "${sims[i]}" 2>/dev/null || true
            forget_started "${sims[i]}"
        done
        echo "$status" >>"$work/rack.status"
        echo "  run $run: the rack ended with status $status; $(tail -n 1 "$work/rack$run.out")"
        for ((i = 1; i <= n; i++)); do
            grep -q "^rack$run-$i .*: done" "$work/rack$run.out" || {
                echo "position $i of run $run did not succeed:" >&2
                grep "^rack$run-$i " "$work/rack$run.out" | tail -n 3 >&2
                continue
            }
            echo "$i $(ratio_of "rack$run-$i")" >>"$work/rack.ratios"
            say_ratio "position $i" "$(tail -n 1 "$work/rack.ratios" | cut -d' ' -f2-)"
        done
    done
}

rack_rows() {
    local n runs
    n=$(cut -d' ' -f1 "$work/rack.ratios" | sort -u | wc -l)
    runs=$(wc -l <"$work/rack.status")
    # Each position's median over the runs; then the lowest, median and highest of those.
    local medians p
    medians=$(for p in $(cut -d' ' -f1 "$work/rack.ratios" | sort -un); do
                  awk -v p="$p" '$1 == p { print $2 }' "$work/rack.ratios" | median
              done | sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
                                                      printf "%.4f, %.4f, %.4f", v[1], m, v[NR] }')
    printf '| one rack of %d positions (downloader --rack), %d KiB each, the same image: each position'"'"'s median of %d runs, over the line limit (lowest, median, highest) | **%s** | | each 1.02 or better |\n' \
        "$n" "$kib" "$runs" "$medians"
    echo "| the rack's exit statuses; positions that succeeded | $(paste -sd' ' "$work/rack.status"); $(wc -l <"$work/rack.ratios") of $((runs * n)) | | 0 each; all |"
}
