# Several upgrades at once, as a service centre runs them from one PC: N programs, each in its own
# window on the one display, each on its own port (DOWNLOADER_COM1) to its own box (stb-sim at
# 115200 baud), all keeping their records in one folder. Sourced by run.sh, whose settings and
# helpers (upgrade's box, ratio_of, cpu_of, the display and the mode word) it uses.
#   upgrades_at_once N    runs them and says each one's figures
#   parallel_rows         the rows of run.sh's table

# True when the bytes a box heard (stb-sim --record) hold, once, the start command and the whole
# image on the line: each block with its checksum, then the total.
#   heard_whole_image HEARD IMAGE
heard_whole_image() {
    python3 - "$1" "$2" <<'PY'
import sys
heard = open(sys.argv[1], "rb").read()
image = open(sys.argv[2], "rb").read()
image += bytes(-len(image) % 1024)
blocks = len(image) // 1024
line = bytearray(b"ok\x00\x00\x01\x80" + bytes([blocks & 0xFF, blocks >> 8]))
total = 0
for i in range(blocks):
    block = image[i * 1024:(i + 1) * 1024]
    line += block
    line.append(sum(block) & 0xFF)
    total = (total + sum(block)) & 0xFF
line.append(total)
sys.exit(0 if heard.count(bytes(line)) == 1 else 1)
PY
}

# The processor time the whole machine has used so far (all processors, in seconds), and its time
# in all, from /proc/stat: "busy all".
machine_cpu() {
    awk '$1 == "cpu" { busy = $2 + $3 + $4 + $7 + $8 + $9; all = busy + $5 + $6
                       printf "%.2f %.2f\n", busy / 100, all / 100 }' /proc/stat
}

upgrades_at_once() {
    local n=$1 i t
    say "$n upgrades at once at $BAUD baud, $kib KiB each: one window each on one display, each its own stb-sim"
    local records="$work/par-records" box
    mapfile -t box < <(box_options)
    local sims=() wrappers=() programs=() windows=() started=()
    for ((i = 1; i <= n; i++)); do
        make_current_folder "$work/par$i" $((kib * 1024))
        started[i]=$(date +%s.%N)
        # The trace, as in run.sh's own upgrades, is kept for a look at the line (bench/turns.sh).
        start_stb_sim "$work/par$i.sim" "$work/par$i.trace" "$cpu_time" "$work/par$i.simcpu" "$stb_sim" "${box[@]}" \
            --baud "$BAUD" --trace --record "$work/par$i.heard" --summary "$work/par$i.json" ||
            { echo "stb-sim $i did not start" >&2; return 1; }
        sims[i]=$STB_SIM_PID
        (cd "$work/par$i" && DOWNLOADER_COM1=$STB_SIM_PORT DOWNLOADER_RECORD_DIR=$records \
            exec "${PACED_AHEAD[@]}" "$cpu_time" "$work/par$i.cpu" "$downloader") >"$work/par$i.out" 2>"$work/par$i.err" &
        wrappers[i]=$!
        STB_PIDS+=("${wrappers[i]}")
    done
    for ((i = 1; i <= n; i++)); do
        wait_for 10 pgrep -P "${wrappers[i]}" >/dev/null || { echo "program $i did not start" >&2; return 1; }
        programs[i]=$(pgrep -P "${wrappers[i]}" | head -n 1)
        windows[i]=$(find_window "${programs[i]}" 60) || { cat "$work/par$i.err" >&2; echo "window $i did not show" >&2; return 1; }
    done
    sleep 0.5
    # From the first word typed to the last closing box: the machine's processor time, and Xvfb's.
    read -r busy0 all0 < <(machine_cpu)
    local xvfb0
    xvfb0=$(cpu_ns "$STB_XVFB_PID")
    for ((i = 1; i <= n; i++)); do type_into_window "${windows[i]}" "$word" 30; done

    local finished
    for ((t = 0; t < LIMIT * 2; t++)); do
        finished=0
        for ((i = 1; i <= n; i++)); do
            if grep -q '^message: ' "$work/par$i.err" || ! kill -0 "${wrappers[i]}" 2>/dev/null; then
                finished=$((finished + 1))
            fi
        done
        [ "$finished" -lt "$n" ] || break
        sleep 0.5
    done
    read -r busy1 all1 < <(machine_cpu)
    echo "$busy0 $all0 $busy1 $all1 $xvfb0 $(cpu_ns "$STB_XVFB_PID")" >"$work/par.machine"

    # OK closes each closing box and its program.
    sleep 0.5
    for ((i = 1; i <= n; i++)); do
        for ((t = 0; t < 50; t++)); do
            kill -0 "${wrappers[i]}" 2>/dev/null || break
            if ((t % 10 == 0)); then
                local box
                box=$(xdotool search --all --onlyvisible --pid "${programs[i]}" --name '^downloader$' 2>/dev/null | head -n 1 || true)
                [ -z "$box" ] || xdotool windowfocus --sync "$box" 2>/dev/null || true
                xdotool key Return 2>/dev/null || true
            fi
            sleep 0.1
        done
        if kill -0 "${wrappers[i]}" 2>/dev/null; then
            echo "program $i did not end; stopping it" >&2
            stop_tree "${wrappers[i]}"
        fi
        wait "${wrappers[i]}" 2>/dev/null || true
        forget_started "${wrappers[i]}"
    done
    for ((i = 1; i <= n; i++)); do
        kill "${sims[i]}" 2>/dev/null || true
        wait "${sims[i]}" 2>/dev/null || true
        forget_started "${sims[i]}"
    done

    # Each one: its ratio, whether its box heard the image whole, and the processor times.
    : >"$work/par.ratios"; : >"$work/par.cpu"; : >"$work/par.simcpu"; : >"$work/par.spans"
    par_whole=0
    for ((i = 1; i <= n; i++)); do
        grep -qx 'Congraturation! Software Upgrade OK !!!' "$work/par$i.out" || {
            echo "upgrade $i did not succeed:" >&2
            tail -n 5 "$work/par$i.out" "$work/par$i.err" >&2
            return 1
        }
        ratio_of "par$i" >>"$work/par.ratios"
        local whole=no
        if heard_whole_image "$work/par$i.heard" "$work/par$i/image.bin"; then whole=yes; par_whole=$((par_whole + 1)); fi
        cpu_of "$work/par$i.cpu" >>"$work/par.cpu"; echo >>"$work/par.cpu"
        cpu_of "$work/par$i.simcpu" >>"$work/par.simcpu"; echo >>"$work/par.simcpu"
        # The upload on the wall clock (stb-sim's clock starts a moment after it was launched).
        awk -v s="${started[i]}" -v a="$(summary_value "$work/par$i.json" upload_start_ms)" \
            -v b="$(summary_value "$work/par$i.json" upload_end_ms)" 'BEGIN { printf "%.3f %.3f\n", s + a / 1000, s + b / 1000 }' \
            >>"$work/par.spans"
        say_ratio "upgrade $i" "$(tail -n 1 "$work/par.ratios")"
        printf '    the box heard its image byte for byte: %s; processor time: program %.2f s, its stb-sim %.2f s\n' \
            "$whole" "$(tail -n 1 "$work/par.cpu")" "$(tail -n 1 "$work/par.simcpu")"
    done
    par_sessions=$(find "$records" -maxdepth 1 -name '*_downloader.log' | wc -l)
    par_history=$(tail -n +2 "$records/history.csv" 2>/dev/null | grep -c ',success,' || true)
    read -r par_overlap par_span < <(awk '{ if (NR == 1 || $1 > s) s = $1; if (NR == 1 || $2 < e) e = $2
                                              if (NR == 1 || $1 < s0) s0 = $1; if (NR == 1 || $2 > e1) e1 = $2 }
                                            END { printf "%.1f %.1f\n", e - s, e1 - s0 }' "$work/par.spans")
    echo "  all $n uploads ran together for $par_overlap s (from the first start to the last end: $par_span s);" \
        "the records: $par_sessions session files, $par_history lines of success in history.csv"
}

parallel_rows() {
    local n
    n=$(wc -l <"$work/par.ratios")
    read -r busy0 all0 busy1 all1 xvfb0 xvfb1 <"$work/par.machine"
    # lowest, median, highest of a column of par.ratios
    spread() { cut -d' ' -f"$1" "$work/par.ratios" | sort -g | awk '{ v[NR] = $1 }
        END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.4f, %.4f, %.4f", v[1], m, v[NR] }'; }
    local late
    late=$(awk '{ s += $6 } END { printf "%.3f", s / NR }' "$work/par.ratios")
    printf '| %d upgrades at once at %d baud, %d KiB each: each one'"'"'s ratio to the line limit (lowest, median, highest) | **%s** | | each 1.01 or better |\n' \
        "$n" "$BAUD" "$kib" "$(spread 1)"
    printf '| the same, less the simulators'"'"' own late wake-ups (%s s a run on average) | %s | | |\n' "$late" "$(spread 5)"
    awk -v n="$n" 'NR == FNR { p += $1; next } { s += $1 }
        END { printf "| processor time of the %d programs together, each from its start to its end (the %d stb-sims) | %.2f s (%.2f s) | | |\n", n, n, p, s }' \
        "$work/par.cpu" "$work/par.simcpu"
    awk -v b0="$busy0" -v a0="$all0" -v b1="$busy1" -v a1="$all1" -v x0="$xvfb0" -v x1="$xvfb1" -v np="$(nproc)" 'BEGIN {
        printf "| the machine from the first word to the last closing box: processors busy (Xvfb'"'"'s share) | %.1f %% of %d (%.2f s) | | |\n",
            100 * (b1 - b0) / (a1 - a0), np, (x1 - x0) / 1e9 }'
    echo "| boxes that heard their image byte for byte; session files; lines of success in history.csv | $par_whole of $n; $par_sessions; $par_history | | $n each |"
}

# The same N upgrades run headless (--headless) from one script, as a production line runs them:
# xargs -P N starts one program per port, the word on standard input, each with its JSON line and
# exit status; no display is involved.
#   headless_upgrades_at_once N    runs them and says each one's figures
#   headless_parallel_rows         the rows of run.sh's table
headless_upgrades_at_once() {
    local n=$1 i t
    say "$n headless upgrades at once at $BAUD baud, $kib KiB each, from one xargs -P $n: each its own stb-sim"
    local records="$work/hpar-records" sims=() box
    mapfile -t box < <(box_options)
    : >"$work/hpar.jobs"
    for ((i = 1; i <= n; i++)); do
        make_current_folder "$work/hpar$i" $((kib * 1024))
        start_stb_sim "$work/hpar$i.sim" "$work/hpar$i.trace" "$cpu_time" "$work/hpar$i.simcpu" "$stb_sim" "${box[@]}" \
            --baud "$BAUD" --record "$work/hpar$i.heard" --summary "$work/hpar$i.json" ||
            { echo "stb-sim $i did not start" >&2; return 1; }
        sims[i]=$STB_SIM_PID
        echo "$i $STB_SIM_PORT" >>"$work/hpar.jobs"
    done
    # The word as the line's script keeps it: in a file only its user reads.
    (umask 077 && printf '%s\n' "$word" >"$work/word")
    : >"$work/hpar.status"
    read -r busy0 all0 < <(machine_cpu)
    # One line a job: its number, the processor-time wrapper, the program, the port.
    # shellcheck disable=SC2016
    awk -v c="$cpu_time" -v d="$downloader" '{ print $1, c, d, $2 }' "$work/hpar.jobs" |
        DOWNLOADER_RECORD_DIR=$records xargs -P "$n" -L 1 bash -c '
            cd "$0/hpar$1" && "$2" "$0/hpar$1.cpu" "$3" --headless --port "$4" --json "$0/hpar$1.attempt" \
                <"$0/word" >"$0/hpar$1.out" 2>"$0/hpar$1.err"
            echo "$1 $?" >>"$0/hpar.status"' "$work" || true
    read -r busy1 all1 < <(machine_cpu)
    echo "$busy0 $all0 $busy1 $all1" >"$work/hpar.machine"
    for ((i = 1; i <= n; i++)); do
        kill "${sims[i]}" 2>/dev/null || true
        wait "${sims[i]}" 2>/dev/null || true
        forget_started "${sims[i]}"
    done

    : >"$work/hpar.ratios"; : >"$work/hpar.cpu"; : >"$work/hpar.simcpu"
    hpar_whole=0 hpar_zero=0
    for ((i = 1; i <= n; i++)); do
        local status
        status=$(awk -v i="$i" '$1 == i { print $2 }' "$work/hpar.status")
        [ "$status" = 0 ] && hpar_zero=$((hpar_zero + 1))
        grep -qx 'Congraturation! Software Upgrade OK !!!' "$work/hpar$i.out" || {
            echo "headless upgrade $i did not succeed (status ${status:-none}):" >&2
            tail -n 5 "$work/hpar$i.out" "$work/hpar$i.err" >&2
            return 1
        }
        ratio_of "hpar$i" >>"$work/hpar.ratios"
        local whole=no
        if heard_whole_image "$work/hpar$i.heard" "$work/hpar$i/image.bin"; then whole=yes; hpar_whole=$((hpar_whole + 1)); fi
        cpu_of "$work/hpar$i.cpu" >>"$work/hpar.cpu"; echo >>"$work/hpar.cpu"
        cpu_of "$work/hpar$i.simcpu" >>"$work/hpar.simcpu"; echo >>"$work/hpar.simcpu"
        say_ratio "headless upgrade $i (status $status)" "$(tail -n 1 "$work/hpar.ratios")"
        printf '    the box heard its image byte for byte: %s; processor time: program %.2f s, its stb-sim %.2f s\n' \
            "$whole" "$(tail -n 1 "$work/hpar.cpu")" "$(tail -n 1 "$work/hpar.simcpu")"
    done
    hpar_json=$(cat "$work"/hpar*.attempt 2>/dev/null | grep -c '"status": 0' || true)
}

headless_parallel_rows() {
    local n
    n=$(wc -l <"$work/hpar.ratios")
    read -r busy0 all0 busy1 all1 <"$work/hpar.machine"
    spread() { cut -d' ' -f"$1" "$work/hpar.ratios" | sort -g | awk '{ v[NR] = $1 }
        END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.4f, %.4f, %.4f", v[1], m, v[NR] }'; }
    printf '| %d headless upgrades at once (xargs -P %d), %d KiB each: each one'"'"'s ratio to the line limit (lowest, median, highest) | **%s** | | each 1.01 or better |\n' \
        "$n" "$n" "$kib" "$(spread 1)"
    printf '| the same, less the simulators'"'"' own late wake-ups | %s | | |\n' "$(spread 5)"
    awk -v n="$n" 'NR == FNR { p += $1; next } { s += $1 }
        END { printf "| processor time of the %d headless programs together (the %d stb-sims) | %.2f s (%.2f s) | | |\n", n, n, p, s }' \
        "$work/hpar.cpu" "$work/hpar.simcpu"
    awk -v b0="$busy0" -v a0="$all0" -v b1="$busy1" -v a1="$all1" -v np="$(nproc)" 'BEGIN {
        printf "| the machine from the headless programs'"'"' start to the last one'"'"'s end: processors busy | %.1f %% of %d | | |\n",
            100 * (b1 - b0) / (a1 - a0), np }'
    echo "| headless: exit statuses 0; boxes that heard their image byte for byte; JSON lines of success | $hpar_zero of $n; $hpar_whole of $n; $hpar_json | | $n each |"
}
