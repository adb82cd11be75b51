#!/usr/bin/env bash
# The benchmark of a whole upgrade: the real downloader upgrades stb-sim's box of the current
# generation over a pseudo-terminal, in a virtual display (Xvfb) where the mode word is typed with
# xdotool, as an operator would. Side by side, Debian's lrzsz sends the same file with XMODEM-1K
# (sx -k to rx) over the same kind of pseudo-terminal.
#
#   bench/run.sh [--quick] [--kib N] [--reps N] [--line-reps N] [--adapter-latency MS[:C],...]
#                [--adapter-kib N] [--parallel N] [--rack N] [--only PART,...] [--no-build]
#                [--build-dir DIR]
#                [--out FILE]
#
# Figures (medians of the repetitions of one run):
#   - at 115200 baud (stb-sim --baud 115200): the time from the start command to the success line,
#     over the time the bytes exchanged in between need on the line at 10 bits a byte, and the
#     program's processor time per MiB from the typed word to the closing box;
#   - without pacing: wall time and the program's processor time per MiB, and its system calls per
#     block (strace -c -f), against lrzsz's sender;
#   - the in-process cost of the procedure code per MiB (upgrade_bench, Google Benchmark);
#   - at 115200 baud through a USB serial adapter (stb-sim --adapter-latency): the same ratio when
#     the box's bytes are held up to the adapter's latency timer, for each timer asked for, with or
#     without an event character that makes the adapter hand them on at once (--adapter-event-char);
#     these runs give the box its default quiet gap of 50 ms (the adapter holds the 0x1E that opens it);
#   - a silent box: the program's processor time over SILENT_S seconds of its wait for a box that
#     took the image and then says nothing (the wait for its download report, 30 seconds);
#   - with --parallel N: N upgrades at once, each in its own window on the one display against its
#     own stb-sim at 115200 baud: each one's ratio, the processor time of all of them together, and
#     whether every box heard its image byte for byte (stb-sim --record);
#   - with --rack N: one rack of N positions (downloader --rack), each its own stb-sim at 115200
#     baud and a copy of one image, three times: each position's median ratio to the line limit.
# The box is set to answer at once and to take no time for its checks and its flash writing; the
# one wait it keeps, the quiet gap that ends the version-table input (quiet-ms), is subtracted. The
# times and bytes come from stb-sim's summary (--summary). The simulator keeps the line's time to a
# few microseconds; where a wake-up of its own still came late (its summary says by how much in
# all), a second figure leaves that out too.
# Processor time per MiB is the difference between an upgrade of the image and one of a single
# block, over the difference in size, so the handshake and the closing box drop out; for the
# downloader it is taken from the typed word to the closing box (its start-up varies too much), for
# lrzsz over the whole of sx. System calls per block are taken the same way, over whole processes.
#
#   --quick       a tiny image, one repetition of each (CI: keeps the benchmark working; nothing
#                 about time is checked)
#   --kib N       image size in KiB (default 1024)
#   --reps N      repetitions without pacing (default 9)
#   --line-reps N repetitions at 115200 baud (default 3; each takes about 1.5 minutes per MiB)
#   --adapter-latency MS[:C],...  adapters to measure at 115200 baud, one run each: a latency
#                 timer of MS ms, with C as the adapter's event character if given (default
#                 16,16:.,1; "none" leaves them out)
#   --adapter-kib N  image size for the adapter runs (default 256: the cost is per block, and this
#                 keeps them to about 50 s together; with --quick, that of --kib)
#   --parallel N  also N upgrades at once (N from 2 to 16; about 2 minutes per MiB); not by default
#   --rack N      also one rack of N positions, three runs (N from 1 to 16; about 5 minutes per MiB)
#   --only PART,...  run only these parts: line, adapter, silent, unpaced, strace, procedure,
#                 parallel, rack
#   --no-build    use the build as it is
#   --build-dir   the build folder (default: that of scripts/common.sh, build/default)
#   --out FILE    also write the results table (Markdown) to FILE
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

kib=1024
reps=9
line_reps=3
build=1
out_file=""
quick=0
adapter_list=16,16:.,1
adapter_kib=""
parallel=0
rack=0
only=""
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) quick=1; kib=4; reps=1; line_reps=1 ;;
        --adapter-latency) adapter_list=$2; shift ;;
        --adapter-kib) adapter_kib=$2; shift ;;
        --parallel) parallel=$2; shift ;;
        --rack) rack=$2; shift ;;
        --only) only=$2; shift ;;
        --kib) kib=$2; shift ;;
        --reps) reps=$2; shift ;;
        --line-reps) line_reps=$2; shift ;;
        --no-build) build=0 ;;
        --build-dir) STB_BUILD_DIR=$(cd "$2" && pwd); shift ;;
        --out) out_file=$2; shift ;;
        *) sed -n '2,56p' "$0" >&2; exit 2 ;;
    esac
    shift
done
[ "$kib" -ge 2 ] || { echo "--kib must be at least 2" >&2; exit 2; }
[ -n "$adapter_kib" ] || { if [ "$quick" -eq 1 ]; then adapter_kib=$kib; else adapter_kib=256; fi; }
[ "$adapter_list" != none ] || adapter_list=""
check_adapter_list "$adapter_list" || exit 2
[ "$parallel" -eq 0 ] || [ "$parallel" -ge 2 -a "$parallel" -le 16 ] || { echo "--parallel: 2 to 16" >&2; exit 2; }
# The parts to run: all but the parallel one, which --parallel adds; --only narrows them.
parts=" line adapter silent unpaced strace procedure "
[ "$parallel" -eq 0 ] || parts+="parallel "
[ "$rack" -eq 0 ] || [ "$rack" -ge 1 -a "$rack" -le 16 ] || { echo "--rack: 1 to 16" >&2; exit 2; }
[ "$rack" -eq 0 ] || parts+="rack "
if [ -n "$only" ]; then
    for part in ${only//,/ }; do
        [[ "$parts" == *" $part "* ]] || { echo "--only: no part '$part' in:$parts(parallel needs --parallel N, rack --rack N)" >&2; exit 2; }
    done
    parts=" ${only//,/ } "
fi
runs() { [[ "$parts" == *" $1 "* ]]; }

BAUD=115200
QUIET_MS=20   # the box's quiet gap after the version and date, subtracted from the times
# The same through an adapter: its latency timer holds the box's 0x1E that opens the gap (that byte
# is no '.'), so the program's version bytes come that much later; the box's own default.
ADAPTER_QUIET_MS=50
# The quick run only keeps the benchmark working and times nothing: its box waits a generous second
# for the version and date. With 20 ms, a machine busy with other work (a build, the other tests) kept
# the program from answering the box's 0x1E in time, and the box went on without them.
if [ "$quick" -eq 1 ]; then QUIET_MS=1000; ADAPTER_QUIET_MS=1000; fi
TINY_KIB=1
BOX_NICE=10   # the box's side, unpaced: stb-sim, or lrzsz's receiver and its relay
# The program on a paced line goes ahead of ordinary work (PACED_AHEAD, scripts/common.sh), as
# stb-sim's box is then (see upgrade).
LIMIT=$((60 + kib * 2))  # seconds an upgrade may take at most (line rate: 0.09 s per KiB)
SILENT_S=10  # seconds of the wait on a silent box that are measured

# What the benchmark needs beyond the build, strace and lrzsz among them, is in scripts/common.sh.
# With --no-build nothing is installed: what is missing is left out and said so.
if [ "$build" -eq 1 ]; then
    install_packages
    build_project
    cmake --build "$STB_BUILD_DIR" --parallel "$STB_JOBS" --target upgrade_bench cpu_time pty_pair
fi
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (apt-get install xvfb xdotool)" >&2; exit 1; }
done

bin="$STB_BUILD_DIR"
downloader="$bin/apps/downloader"
stb_sim="$bin/sim/stb-sim"
cpu_time="$bin/bench/cpu_time"
pty_pair="$bin/bench/pty_pair"
upgrade_bench="$bin/bench/upgrade_bench"
for f in "$downloader" "$stb_sim" "$cpu_time" "$pty_pair" "$upgrade_bench"; do
    [ -x "$f" ] || { echo "missing $f: build first" >&2; exit 1; }
done
have_lrzsz=1
command -v sx >/dev/null && command -v rx >/dev/null || have_lrzsz=0
have_strace=1
command -v strace >/dev/null || have_strace=0

work=$(mktemp -d /tmp/stb-bench.XXXXXX)
trap stop_started EXIT

# ---- The display, the operator's folders ----

# A virtual display of its own, so that nothing else draws or takes the focus meanwhile.
start_virtual_display "$work/xvfb.log" || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
export QT_QPA_PLATFORM=xcb  # the real window, on that display, whatever the caller's setting
# The programs' records of their sessions stay with the benchmark's files, not the user's.
export DOWNLOADER_RECORD_DIR=$work/records

word=$(hidden_word "$STB_BUILD_DIR" STB_MODE_KEYWORD_3)
[ -n "$word" ] || { echo "no mode word in $STB_BUILD_DIR/CMakeCache.txt" >&2; exit 1; }

# Operators' folders for the application software 1 mode, with the image and with a single block.
make_current_folder "$work/big" $((kib * 1024))
make_current_folder "$work/tiny" $((TINY_KIB * 1024))

# ---- One upgrade ----

# The box of the current generation, answering at once (the one wait it keeps, the quiet gap of
# $QUIET_MS, is subtracted): stb-sim's options, one a line.
box_options() {
    printf '%s\n' --box current --set reply-ms=0 --set ram-check-ms=0 --set erase-ms=0 --set mark-ms=0 --set quiet-ms="$QUIET_MS"
}
# More options for the next upgrade's stb-sim (the adapter).
SIM_EXTRA=()
# 1: the next upgrade's box falls silent once it has the image (see upgrade).
SILENT=0

# upgrade NAME FOLDER BAUD [WRAPPER...]: the downloader (under cpu_time, and under the wrapper if
# one is given) upgrades a box of stb-sim; leaves NAME.json (stb-sim's summary), NAME.trace,
# NAME.cpu, NAME.out, NAME.err and NAME.phase (the program's processor time in ns before and after
# the measured part) in $work. BAUD 0: an unpaced line. With SILENT=1 the box falls silent once it
# has the image, NAME.phase spans SILENT_S seconds of the program's wait for its report, and the
# upgrade then fails with the no-answer line, as it must.
upgrade() {
    local name=$1 folder=$2 baud=$3
    shift 3
    # Unpaced, the box runs nicer than the program: a real one has its own processor, and here it
    # must not take the program's between a block and its answer. Paced, it keeps the line's time.
    # The trace is not read; it is kept for a look at the line, and costs the box the same as before.
    local nicer=(nice -n "$BOX_NICE") pace=() silent=() ahead=()
    local box
    mapfile -t box < <(box_options)
    # Paced, the box keeps the line's time ahead of the machine's other work (stb-sim raises its
    # own priority), and so does the program: it must answer the box's 0x1E within the box's quiet
    # gap, and a busy machine (a build beside it) kept it off the processor longer than that. What
    # is measured is the program against a box with a processor of its own, not the machine's load.
    if [ "$baud" -gt 0 ]; then nicer=(); pace=(--baud "$baud"); ahead=("${PACED_AHEAD[@]}"); fi
    [ "$SILENT" -eq 0 ] || silent=(--set silent-from=download-report)
    start_stb_sim "$work/$name.sim" "$work/$name.trace" "${nicer[@]}" "$stb_sim" "${box[@]}" "${pace[@]}" \
        "${silent[@]}" "${SIM_EXTRA[@]}" --trace --summary "$work/$name.json" || { echo "stb-sim did not start" >&2; return 1; }

    (cd "$folder" && DOWNLOADER_COM1=$STB_SIM_PORT exec "${ahead[@]}" "$cpu_time" "$work/$name.cpu" "$@" "$downloader") \
        >"$work/$name.out" 2>"$work/$name.err" &
    local wrapper=$!
    STB_PIDS+=($wrapper)
    # The window of whatever runs the program (it may be under strace): the only one on this display.
    local window
    if ! window=$(find_window ""); then
        cat "$work/$name.err" >&2
        kill -0 "$STB_XVFB_PID" 2>/dev/null || echo "(the virtual display $DISPLAY is gone: something stopped it)" >&2
        echo "the window did not show" >&2
        stop_tree "$wrapper"
        return 1
    fi
    sleep 0.3
    # The program's processor time from here (it is idle, waiting for the word) to the closing box
    # (idle again): its start-up, which varies from run to run by more than the upload of a MiB
    # costs, stays out.
    local program
    program=$(pgrep -P "$wrapper" | head -n 1 || true)
    local before
    before=$(cpu_ns "$program")
    type_into_window "$window" "$word" 30

    # The closing message box says it is over; OK closes it and the program. Looked for twice a
    # second only: this script must not take the processors from what it measures.
    local i
    if [ "$SILENT" -eq 1 ]; then
        for ((i = 0; i < LIMIT * 2; i++)); do
            grep -q 'Start DownLoad' "$work/$name.out" && break
            kill -0 "$wrapper" 2>/dev/null || break
            sleep 0.5
        done
        sleep 2  # the image is sent; the program waits for the report that does not come
        before=$(cpu_ns "$program")
        sleep "$SILENT_S"
        echo "$before $(cpu_ns "$program")" >"$work/$name.phase"
    fi
    for ((i = 0; i < LIMIT * 2; i++)); do
        grep -q '^message: ' "$work/$name.err" && break
        kill -0 "$wrapper" 2>/dev/null || break
        sleep 0.5
    done
    sleep 0.5  # the box is up and painted
    [ "$SILENT" -eq 1 ] || echo "$before $(cpu_ns "$program")" >"$work/$name.phase"
    for ((i = 0; i < 100; i++)); do
        kill -0 "$wrapper" 2>/dev/null || break
        if ((i % 10 == 0)); then
            local box
            box=$(xdotool search --onlyvisible --name '^downloader$' 2>/dev/null | head -n 1 || true)
            [ -z "$box" ] || xdotool windowfocus --sync "$box" 2>/dev/null || true
            xdotool key Return 2>/dev/null || true
        fi
        sleep 0.1
    done
    if kill -0 "$wrapper" 2>/dev/null; then
        echo "upgrade $name: the program did not end; stopping it" >&2
        stop_tree "$wrapper"
    fi
    wait "$wrapper" 2>/dev/null || true
    forget_started "$wrapper"
    stop_stb_sim
    if [ "$SILENT" -eq 1 ]; then
        grep -q 'ERROR: No answer' "$work/$name.out" && return 0
        echo "upgrade $name did not end with 'No answer':" >&2
        tail -n 5 "$work/$name.out" "$work/$name.err" >&2
        return 1
    fi
    grep -qx 'Congraturation! Software Upgrade OK !!!' "$work/$name.out" || {
        echo "upgrade $name did not succeed:" >&2
        tail -n 5 "$work/$name.out" "$work/$name.err" >&2
        return 1
    }
}


cpu_of() { awk '{ printf "%.6f", $1 + $2 }' "$1"; }
elapsed_of() { awk '{ printf "%.6f", $3 }' "$1"; }

# lrzsz NAME FOLDER: sx -k sends the folder's image to rx over a pseudo-terminal; NAME.cpu is sx's.
lrzsz() {
    local name=$1 folder=$2
    mkdir -p "$work/$name.rx"
    (cd "$folder" && exec "$pty_pair" --box-nice "$BOX_NICE" "$cpu_time" "$work/$name.cpu" "${@:3}" sx -k -q image.bin \
        --master sh -c "cd '$work/$name.rx' && exec rx -q image.bin") >/dev/null 2>"$work/$name.lz.err"
    cmp -s "$folder/image.bin" "$work/$name.rx/image.bin" || { echo "lrzsz: the file did not arrive whole" >&2; return 1; }
}

big_mib=$(awk -v k="$kib" 'BEGIN { printf "%.6f", k / 1024 }')
step_mib=$(awk -v k="$kib" -v t="$TINY_KIB" 'BEGIN { printf "%.6f", (k - t) / 1024 }')

# phase_ms_per NAME UNITS: the program's processor time of NAME.phase over UNITS, in ms.
phase_ms_per() { awk -v u="$2" '{ printf "%.6f\n", ($2 - $1) / 1e6 / u }' "$work/$1.phase"; }

# ---- At the line's speed ----
: >"$work/ratios"
: >"$work/line_cpu"
if runs line; then
    say "Upgrades at $BAUD baud: $line_reps of $kib KiB"
    for ((r = 1; r <= line_reps; r++)); do
        upgrade "line$r" "$work/big" "$BAUD"
        ratio_of "line$r" >>"$work/ratios"
        phase_ms_per "line$r" "$big_mib" >>"$work/line_cpu"
        say_ratio "run $r" "$(tail -n 1 "$work/ratios")"
        printf '  run %d: processor time per MiB from the typed word to the closing box: %.1f ms\n' "$r" "$(tail -n 1 "$work/line_cpu")"
    done
fi

# ---- At the line's speed, through a USB serial adapter ----
# The adapter holds the box's bytes up to its latency timer (stb-sim --adapter-latency): the answer
# to each block can come that much later. The cost is per block, so a smaller image does.
adapters=()
! runs adapter || adapter_upgrades "Upgrades"

# ---- A silent box: the processor time of the wait ----
if runs silent; then
    say "A box that falls silent: $SILENT_S seconds of the wait for its report"
    SILENT=1
    upgrade silent "$work/tiny" 0
    SILENT=0
    silent_ms=$(phase_ms_per silent "$SILENT_S")
    printf '  processor time per second of the wait: %.2f ms\n' "$silent_ms"
fi

# ---- Unpaced: the program's own time, and lrzsz's on the same kind of line ----
# Each repetition runs both, one after the other, so that both meet the machine in the same state.
: >"$work/cpu_per_mib"; : >"$work/cpu_total"; : >"$work/wall_per_mib"
: >"$work/lz_cpu_per_mib"; : >"$work/lz_cpu_total"; : >"$work/lz_wall_per_mib"; : >"$work/cpu_over_lz"
if runs unpaced; then
if [ "$have_lrzsz" -eq 1 ]; then
    say "Unpaced: $reps repetitions of the downloader and of lrzsz (sx -k to rx), $kib KiB and $TINY_KIB KiB each"
else
    say "Unpaced: $reps repetitions of the downloader, $kib KiB and $TINY_KIB KiB (lrzsz is not installed: left out)"
fi
for ((r = 1; r <= reps; r++)); do
    upgrade "fast$r" "$work/big" 0
    upgrade "tiny$r" "$work/tiny" 0
    read -r t0 t1 bytes _ < <(exchange "$work/fast$r.json")
    awk -v t0="$t0" -v t1="$t1" -v q="$QUIET_MS" -v m="$big_mib" 'BEGIN { printf "%.6f\n", (t1 - t0 - q) / 1000 / m }' >>"$work/wall_per_mib"
    big=$(cpu_of "$work/fast$r.cpu")
    tiny=$(cpu_of "$work/tiny$r.cpu")
    echo "$big" >>"$work/cpu_total"
    ours=$(awk -v m="$step_mib" 'NR == FNR { b = $2 - $1; next } { t = $2 - $1 } END { printf "%.6f", (b - t) / 1e9 / m }' \
        "$work/fast$r.phase" "$work/tiny$r.phase")
    echo "$ours" >>"$work/cpu_per_mib"
    printf '  run %d: downloader %.3f s (one block: %.3f s), from the word to the closing box %.1f ms/MiB' \
        "$r" "$big" "$tiny" "$(awk -v v="$ours" 'BEGIN { print v * 1000 }')"
    if [ "$have_lrzsz" -eq 1 ]; then
        lrzsz "lzbig$r" "$work/big"
        lrzsz "lztiny$r" "$work/tiny"
        big=$(cpu_of "$work/lzbig$r.cpu")
        tiny=$(cpu_of "$work/lztiny$r.cpu")
        echo "$big" >>"$work/lz_cpu_total"
        theirs=$(awk -v b="$big" -v t="$tiny" -v m="$step_mib" 'BEGIN { printf "%.6f", (b - t) / m }')
        echo "$theirs" >>"$work/lz_cpu_per_mib"
        awk -v o="$ours" -v t="$theirs" 'BEGIN { if (t > 0) printf "%.4f\n", o / t }' >>"$work/cpu_over_lz"
        awk -v b="$(elapsed_of "$work/lzbig$r.cpu")" -v t="$(elapsed_of "$work/lztiny$r.cpu")" -v m="$step_mib" \
            'BEGIN { printf "%.6f\n", (b - t) / m }' >>"$work/lz_wall_per_mib"
        printf '; sx %.3f s (one block: %.3f s): %.1f ms/MiB' "$big" "$tiny" "$(awk -v v="$theirs" 'BEGIN { print v * 1000 }')"
    fi
    echo
done
fi

# ---- System calls per block ----
# strace_counts FILE: "read write all" calls from an strace -c summary.
strace_counts() {
    awk '$NF == "read" { r = $4 } $NF == "write" { w = $4 } $NF == "total" { a = $4 } END { print r + 0, w + 0, a + 0 }' "$1"
}
per_block() {  # per_block BIG_FILE TINY_FILE -> "read write all" per block
    local big tiny
    big=$(strace_counts "$1")
    tiny=$(strace_counts "$2")
    awk -v b="$big" -v t="$tiny" -v n="$((kib - TINY_KIB))" 'BEGIN {
        split(b, x, " "); split(t, y, " ")
        printf "%.2f %.2f %.2f\n", (x[1] - y[1]) / n, (x[2] - y[2]) / n, (x[3] - y[3]) / n }'
}
if ! runs strace; then
    have_strace=0
elif [ "$have_strace" -eq 1 ]; then
    say "System calls (strace -c -f), unpaced"
    upgrade strace_big "$work/big" 0 strace -f -c -o "$work/strace_big.txt"
    upgrade strace_tiny "$work/tiny" 0 strace -f -c -o "$work/strace_tiny.txt"
    read -r calls_read calls_write calls_all < <(per_block "$work/strace_big.txt" "$work/strace_tiny.txt")
    if [ "$have_lrzsz" -eq 1 ]; then
        lrzsz lz_strace_big "$work/big" strace -f -c -o "$work/lz_strace_big.txt"
        lrzsz lz_strace_tiny "$work/tiny" strace -f -c -o "$work/lz_strace_tiny.txt"
        read -r lz_read lz_write lz_all < <(per_block "$work/lz_strace_big.txt" "$work/lz_strace_tiny.txt")
    fi
    echo "  per block: read $calls_read, write $calls_write, all $calls_all"
else
    say "strace is not installed: system calls left out"
fi

# ---- The procedure in process ----
if runs procedure; then
    say "The procedure code on the virtual link (upgrade_bench)"
    min_time=0.5
    [ "$quick" -eq 1 ] && min_time=0.001
    "$upgrade_bench" --benchmark_min_time="$min_time" --benchmark_repetitions="$reps" \
        --benchmark_report_aggregates_only=true --benchmark_format=json >"$work/upgrade_bench.json"
    # The median of the repetitions (with one repetition, its only figure), 1 MiB image.
    procedure_ms=$(awk '
        /"name": "WholeUpgradeOnTheVirtualLink\/1024(_median)?"/ { on = 1 }
        on && /"cpu_per_MiB"/ { gsub(/[^0-9.e+-]/, "", $2); printf "%.1f", $2 * 1000; exit }' "$work/upgrade_bench.json")
fi

# ---- Several upgrades at once ----
# In a file of its own; it uses what is defined above.
if runs parallel; then
    source "$(dirname "${BASH_SOURCE[0]}")/parallel.sh"
    upgrades_at_once "$parallel"
    headless_upgrades_at_once "$parallel"
fi
if runs rack; then
    source "$(dirname "${BASH_SOURCE[0]}")/rack.sh"
    rack_upgrades "$rack" "$line_reps"
fi

# ---- The table ----
if runs line; then
    ratio=$(cut -d' ' -f1 "$work/ratios" | median)
    ratio_net=$(cut -d' ' -f5 "$work/ratios" | median)
    sim_late=$(cut -d' ' -f6 "$work/ratios" | median)
    line_limit=$(cut -d' ' -f3 "$work/ratios" | median)
    line_took=$(cut -d' ' -f2 "$work/ratios" | median)
fi
if runs unpaced; then
    ours_cpu=$(median <"$work/cpu_per_mib")
    ours_total=$(median <"$work/cpu_total")
    ours_wall=$(median <"$work/wall_per_mib")
    if [ "$have_lrzsz" -eq 1 ]; then
        lz_cpu=$(median <"$work/lz_cpu_per_mib")
        lz_total=$(median <"$work/lz_cpu_total")
        lz_wall=$(median <"$work/lz_wall_per_mib")
        over_lz=$(median <"$work/cpu_over_lz")
    fi
fi
cpu_model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
{
    echo "Machine: $(nproc) processors, ${cpu_model:-unknown CPU}, Linux $(uname -r); $(date -u '+%Y-%m-%d %H:%M UTC')."
    echo "Image: $kib KiB; medians of $line_reps runs at $BAUD baud and of $reps unpaced runs."
    echo
    echo "| figure | downloader | lrzsz \`sx -k\` | aim |"
    echo "|---|---|---|---|"
    if runs line; then
        printf '| at %d baud: start command to success line, over the line limit | **%.4f** (%.2f s / %.2f s) | | 1.01 or better |\n' \
            "$BAUD" "$ratio" "$line_took" "$line_limit"
        printf '| the same, less the simulator'"'"'s own late wake-ups (%.3f s) | %.4f | | |\n' "$sim_late" "$ratio_net"
        printf '| at %d baud: processor time per MiB, from the typed word to the closing box | %.1f ms | | |\n' \
            "$BAUD" "$(median <"$work/line_cpu")"
    fi
    for adapter in "${adapters[@]}"; do
        read -r a_ratio a_took a_limit a_bytes a_net a_late <"$work/$(adapter_name "$adapter").ratio"
        printf '| at %d baud through a USB adapter, %s (%d KiB, one run) | **%.4f** (%.2f s / %.2f s; %.4f less the simulator'"'"'s %.3f s) | | |\n' \
            "$BAUD" "$(adapter_label "$adapter")" "$adapter_kib" "$a_ratio" "$a_took" "$a_limit" "$a_net" "$a_late"
    done
    if runs silent; then printf '| a silent box: processor time per second of the wait | %.2f ms | | |\n' "$silent_ms"; fi
    if runs unpaced; then
        echo "| unpaced: wall time per MiB | $(ms "$ours_wall") | $(ms "${lz_wall:-}") | |"
        echo "| unpaced: processor time per MiB | **$(ms "$ours_cpu")** | **$(ms "${lz_cpu:-}")** | less than lrzsz |"
        [ -z "${over_lz:-}" ] || echo "| unpaced: the downloader's over lrzsz's, repetition by repetition (median) | ${over_lz} | | below 1 |"
        echo "| unpaced: processor time of the whole process, $kib KiB | $(ms "$ours_total") | $(ms "${lz_total:-}") | |"
    fi
    if [ "$have_strace" -eq 1 ]; then
        echo "| unpaced: \`read\` + \`write\` calls per block | **${calls_read} + ${calls_write}** | ${lz_read:-–} + ${lz_write:-–} | 4 or fewer |"
        echo "| unpaced: all system calls per block | ${calls_all} | ${lz_all:-–} | |"
    fi
    if runs procedure; then echo "| procedure code in process (upgrade_bench), per MiB | ${procedure_ms:-–} ms | | |"; fi
    if runs parallel; then parallel_rows; headless_parallel_rows; fi
    if runs rack; then rack_rows; fi
} | tee "$work/results.md"
[ -z "$out_file" ] || cp "$work/results.md" "$out_file"
echo
echo "Everything is kept in $work."
