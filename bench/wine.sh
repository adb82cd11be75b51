#!/usr/bin/env bash
# The benchmark of a whole upgrade under Wine: downloader.exe of the Windows build upgrades stb-sim's
# box of the current generation (of the Linux build) on COM1, which Wine shows for the simulator's
# pseudo-terminal, in a virtual display (Xvfb) where the mode word is typed with xdotool and the
# closing box answered, as an operator would. The same method as bench/run.sh's, with Wine between
# the program and Linux.
#
#   bench/wine.sh [--quick] [--kib N] [--line-reps N] [--reps N] [--silent-reps N] [--adapter-latency MS[:C],...]
#                 [--adapter-kib N] [--only PART,...] [--no-build] [--build-dir DIR]
#                 [--windows-build-dir DIR] [--count] [--linux] [--out FILE]
#
# Figures (medians of the repetitions):
#   - at 115200 baud (stb-sim --baud 115200): the time from the start command to the success line,
#     over the time the bytes exchanged in between need on the line at 10 bits a byte, and the
#     processor time per MiB from the typed word to the closing box;
#   - at 115200 baud through a USB serial adapter (stb-sim --adapter-latency, --adapter-event-char):
#     the same ratio when the box's bytes are held up to the adapter's latency timer, or handed on
#     at once when its event character comes, as bench/run.sh measures it for the Linux program
#     (with the box's default quiet gap of 50 ms: the adapter holds the 0x1E that opens it);
#   - without pacing: the processor time per MiB, the difference between an upgrade of the image and
#     one of a single block over the difference in size, as bench/run.sh takes the Linux program's;
#   - a silent box: the processor time over SILENT_S seconds of the program's wait for a box that took
#     the image and then says nothing (the wait for its download report, 30 seconds); beside it, the
#     same time of frame_loop.exe (bench/frame_loop.cpp), the copy animation's frames drawn as the
#     program draws them in that wait, and nothing else: what those frames cost under Wine.
# Beside each upgrade at the line's speed and without pacing, and the silent box, the same by
# downloader-cli.exe --headless, the console build of the same program: the same procedures, Form and serial link over
# the same Win32 byte port and the same simulated line, with a host that paints nothing and has no
# message queue to wait on. It is the loop without the window's work, and the floor Wine puts under
# it: what downloader.exe costs beyond it is the window's (see docs/benchmark.md).
# Processor time is counted for every process of the benchmark's Wine prefix (those with its
# WINEPREFIX), all threads, from /proc/PID/task/*/schedstat: the program's own process, the Wine
# server (wineserver64, which every wait, message and I/O completion of the program goes through)
# and Wine's services (explorer.exe, which owns the desktop, and the rest), each shown apart. The X server is
# not counted, as in bench/run.sh.
#
#   --quick              a tiny image, one repetition of each (keeps the benchmark working)
#   --kib N              image size in KiB (default 1024)
#   --line-reps N        repetitions at 115200 baud (default 3; each takes about 1.5 minutes per MiB)
#   --reps N             repetitions without pacing (default 3)
#   --silent-reps N      waits on a silent box (default 3)
#   --adapter-latency MS[:C],...  adapters to measure at 115200 baud, one run each: a latency timer
#                        of MS ms, with C as the adapter's event character if given (default 16,16:.;
#                        "none" leaves them out)
#   --adapter-kib N      image size for the adapter runs (default 256; with --quick, that of --kib)
#   --only PART,...      run only these parts: line, adapter, unpaced, silent
#   --no-build           use the builds as they are
#   --build-dir DIR      the Linux build with stb-sim (default: that of scripts/common.sh, build/default)
#   --windows-build-dir DIR  the Windows build with downloader.exe (default: build/windows)
#   --count              also count, in one more upgrade of COUNT_KIB KiB at 115200 baud and one more
#                        silent wait, what the program asks of Wine per block and per second of the
#                        wait: the Win32 calls that wait, read, write, look at the queue, set timers
#                        and paint (WINEDEBUG=+relay, only those), and the Wine server's system calls
#                        (strace -c: a read for each request of a program, a write for each reply);
#                        these runs are slowed by the tracing and timed by none
#   --no-headless        leave out the runs of downloader-cli.exe --headless
#   --linux              also run bench/run.sh's line, unpaced and silent parts with the same sizes
#                        and repetitions, right after, and give its table beside this one
#   --out FILE           also write the results table (Markdown) to FILE
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$STB_ROOT/scripts/wine-env.sh"

kib=1024
line_reps=3
reps=3
silent_reps=3
adapter_list=16,16:.
adapter_kib=""
quick=0
only=""
build=1
out_file=""
count=0
linux=0
headless=1
windows_build=$STB_ROOT/build/windows
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) quick=1; kib=4; line_reps=1; reps=1; silent_reps=1 ;;
        --adapter-latency) adapter_list=$2; shift ;;
        --adapter-kib) adapter_kib=$2; shift ;;
        --only) only=$2; shift ;;
        --kib) kib=$2; shift ;;
        --line-reps) line_reps=$2; shift ;;
        --reps) reps=$2; shift ;;
        --silent-reps) silent_reps=$2; shift ;;
        --no-build) build=0 ;;
        --build-dir) STB_BUILD_DIR=$(cd "$2" && pwd); shift ;;
        --windows-build-dir) windows_build=$(cd "$2" && pwd); shift ;;
        --out) out_file=$2; shift ;;
        --count) count=1 ;;
        --linux) linux=1 ;;
        --no-headless) headless=0 ;;
        *) sed -n '2,59p' "$0" >&2; exit 2 ;;
    esac
    shift
done
[ "$kib" -ge 2 ] || { echo "--kib must be at least 2" >&2; exit 2; }
[ -n "$adapter_kib" ] || { if [ "$quick" -eq 1 ]; then adapter_kib=$kib; else adapter_kib=256; fi; }
[ "$adapter_list" != none ] || adapter_list=""
check_adapter_list "$adapter_list" || exit 2
parts=" line adapter unpaced silent "
if [ -n "$only" ]; then
    for part in ${only//,/ }; do
        [[ "$parts" == *" $part "* ]] || { echo "--only: no part '$part' in:$parts" >&2; exit 2; }
    done
    parts=" ${only//,/ } "
fi
runs() { [[ "$parts" == *" $1 "* ]]; }

BAUD=115200
# The box's quiet gap after the version and date, subtracted from the times: 20 ms, as in
# bench/run.sh (the program's version bytes must follow the box's 0x1E within it).
QUIET_MS=20
# The same through an adapter: its latency timer holds the box's 0x1E that opens the gap (that byte
# is no '.'), so the program's version bytes come that much later; the box's own default.
ADAPTER_QUIET_MS=50
TINY_KIB=1
BOX_NICE=10   # the box's side, unpaced, as in bench/run.sh
SILENT_S=10  # seconds of the wait on a silent box that are measured
LIMIT=$((60 + kib * 2))  # seconds an upgrade may take at most (line rate: 0.09 s per KiB)
COUNT_KIB=32  # the image of the counting upgrade (--count): 32 blocks
# What Wine traces for the program: nothing, but in the counting runs.
PROGRAM_DEBUG=-all
# The Win32 calls counted (--count), by the name Wine's relay trace gives them.
COUNTED_CALLS="WaitCommEvent ReadFile WriteFile GetOverlappedResult ClearCommError WaitForSingleObject
MsgWaitForMultipleObjectsEx GetQueueStatus PeekMessageW GetMessageW DispatchMessageW SetTimer KillTimer
InvalidateRect UpdateWindow BeginPaint BitBlt"

if [ "$build" -eq 1 ]; then
    install_packages
    say "Building stb-sim in $STB_BUILD_DIR and downloader.exe in $windows_build"
    cmake --preset default -S "$STB_ROOT" -B "$STB_BUILD_DIR" >/dev/null
    cmake --build "$STB_BUILD_DIR" --parallel "$STB_JOBS" --target stb-sim cpu_time
    [ "$linux" -eq 0 ] || cmake --build "$STB_BUILD_DIR" --parallel "$STB_JOBS" --target downloader upgrade_bench pty_pair
    cmake --preset windows -S "$STB_ROOT" -B "$windows_build" >/dev/null
    cmake --build "$windows_build" --parallel "$STB_JOBS" --target downloader downloader-cli frame_loop
fi
for tool in Xvfb xdotool wine wineserver; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (see STB_TEST_PACKAGES in scripts/common.sh)" >&2; exit 1; }
done
downloader=$windows_build/apps/downloader.exe
cli=$windows_build/apps/downloader-cli.exe
frame_loop=$windows_build/bench/frame_loop.exe
stb_sim=$STB_BUILD_DIR/sim/stb-sim
cpu_time=$STB_BUILD_DIR/bench/cpu_time
needed=("$downloader" "$stb_sim")
[ "$headless" -eq 0 ] || needed+=("$cli" "$cpu_time")
for f in "${needed[@]}"; do
    [ -f "$f" ] || { echo "missing $f: build first" >&2; exit 1; }
done
word=$(hidden_word "$windows_build" STB_MODE_KEYWORD_3)
[ -n "$word" ] || { echo "no mode word in $windows_build/CMakeCache.txt" >&2; exit 1; }

prefix=$windows_build/wine-bench
work=$(mktemp -d /tmp/stb-bench-wine.XXXXXX)
cleanup() {
    wine_env_stop "$prefix" || true
    stop_started
}
trap cleanup EXIT

# A virtual display of its own, and the prefix's server started afresh on it (Wine's desktop lives on
# the display of its server's first program).
start_virtual_display "$work/xvfb.log" || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
wine_env_stop "$prefix" || true
[ -f "$prefix/system.reg" ] || say "Making the Wine prefix $prefix (once)"
wine_env_start "$prefix" || { echo "Wine did not start in $prefix" >&2; exit 1; }

make_current_folder "$work/big" $((kib * 1024))
make_current_folder "$work/tiny" $((TINY_KIB * 1024))

# ---- Processor time of the prefix's processes ----

# One line per thread of the prefix's processes: the process's id and name, the thread's id and the
# nanoseconds of processor time it has used.
wine_cpu() {
    local dir pid name task
    for dir in /proc/[0-9]*; do
        pid=${dir#/proc/}
        grep -qzx "WINEPREFIX=$prefix" "$dir/environ" 2>/dev/null || continue
        name=$(tr ' ' _ <"$dir/comm" 2>/dev/null) || continue
        for task in "$dir"/task/*; do
            read -r ns _ <"$task/schedstat" 2>/dev/null || continue
            echo "$pid $name ${task##*/} $ns"
        done
    done
}
# What the prefix's processes used between two snapshots, in seconds: "program server rest". Thread
# by thread: one that is new in the second counts from nothing, one that ended in between is left
# out (Wine's processes keep theirs; what a short-lived one used is lost). Those of the prefix that
# are not Wine's (stb-sim and the tools started here inherit WINEPREFIX too) are left out.
#   cpu_between BEFORE AFTER
cpu_between() {
    awk 'NR == FNR { was[$1 " " $3] = $4; next }
        { d = ($4 - was[$1 " " $3]) / 1e9
          if ($2 ~ /^(downloader|frame_loop)/) p += d; else if ($2 ~ /^wineserver/) s += d; else if ($2 ~ /\.exe$/) r += d }
        END { printf "%.6f %.6f %.6f\n", p, s, r }' "$1" "$2"
}

# The processor time of each process of the prefix between two snapshots, by name, in seconds:
# "name seconds" lines, most first.
#   cpu_by_process BEFORE AFTER
cpu_by_process() {
    awk 'NR == FNR { was[$1 " " $3] = $4; next }
        $2 ~ /\.exe$|^wineserver|^downloader/ { t[$2] += ($4 - was[$1 " " $3]) / 1e9 }
        END { for (n in t) printf "%s %.6f\n", n, t[n] }' "$1" "$2" | sort -k2,2gr
}

# snapshot NAME N: the processor time of the prefix's processes now (NAME.cpuN), and where the
# program's trace is (NAME.markN: its lines so far).
# In the counting run of the silent wait the Wine server's system calls are counted in between too
# (strace -c on the server: NAME.strace), a read for each request of a program. Not in the upgrade:
# the server slowed that much makes the box's answers late.
snapshot() {
    if [ "$PROGRAM_DEBUG" != -all ] && [ "$2" = 1 ] && [ -n "${STRACE_PID:-}" ]; then
        kill -TERM "$STRACE_PID" 2>/dev/null || true
        wait "$STRACE_PID" 2>/dev/null || true
        STRACE_PID=""
    fi
    wine_cpu >"$work/$1.cpu$2"
    wc -l <"$work/$1.err" >"$work/$1.mark$2"
    if [ "$PROGRAM_DEBUG" != -all ] && [ -n "${STRACE_SERVER:-}" ] && [ "$2" = 0 ]; then
        # Taken afresh at the silent wait's own start.
        if [ -n "${STRACE_PID:-}" ]; then
            kill -TERM "$STRACE_PID" 2>/dev/null || true
            wait "$STRACE_PID" 2>/dev/null || true
        fi
        local server
        server=$(awk '$2 ~ /^wineserver/ { print $1; exit }' "$work/$1.cpu0")
        strace -c -f -p "$server" -o "$work/$1.strace" 2>/dev/null &
        STRACE_PID=$!
        sleep 0.3  # attached
    fi
}

# traced_counts NAME DIVISOR: the program's counted Win32 calls and the Wine server's system calls
# between the two snapshots of NAME, over DIVISOR (blocks, seconds): "kind name count" lines.
traced_counts() {
    local from to
    from=$(cat "$work/$1.mark0") to=$(cat "$work/$1.mark1")
    sed -n "$((from + 1)),${to}p" "$work/$1.err" | awk -v d="$2" -v calls="$COUNTED_CALLS" '
        BEGIN { n = split(calls, c, /[ \n]+/); for (i = 1; i <= n; i++) if (c[i] != "") want[c[i]] = 1 }
        # A call: "0024:Call KERNEL32.ReadFile(...) ret=..."; one counted once, not again for the
        # module it is forwarded to.
        /:Call [A-Za-z0-9_]+\.[A-Za-z0-9_]+\(/ {
            name = $0; sub(/.*:Call [A-Za-z0-9_]+\./, "", name); sub(/\(.*/, "", name)
            if (!(name in want)) next
            if (name == last && $0 ~ /KERNELBASE\./) next
            last = name; call[name]++; next }
        END {
            for (f in call) printf "call %s %.2f\n", f, call[f] / d
        }'
    # The server's system calls: "% time seconds usecs/call calls [errors] syscall" lines.
    [ -f "$work/$1.strace" ] && awk -v d="$2" '$NF ~ /^(read|write|writev|epoll_wait|poll|recvmsg|sendmsg|tgkill|kill|ptrace|futex)$/ && $4 ~ /^[0-9]+$/ {
        printf "server-syscall %s %.2f\n", $NF, $4 / d }' "$work/$1.strace" || true
}

# ---- One upgrade ----

# More options for the next upgrade's stb-sim (the adapter).
SIM_EXTRA=()

# start_box NAME BAUD [silent]: stb-sim's box for the next upgrade, on COM1 of the prefix; its
# summary in NAME.json, its trace in NAME.trace. BAUD 0: an unpaced line, the box a little behind
# the program (BOX_NICE). silent: the box falls silent once it has the image.
start_box() {
    local name=$1 baud=$2 silent=${3:-}
    local nicer=(nice -n "$BOX_NICE") pace=() box=()
    [ -z "$silent" ] || box=(--set silent-from=download-report)
    if [ "$baud" -gt 0 ]; then nicer=(); pace=(--baud "$baud"); fi
    start_stb_sim "$work/$name.sim" "$work/$name.trace" "${nicer[@]}" "$stb_sim" --box current \
        --set reply-ms=0 --set ram-check-ms=0 --set erase-ms=0 --set mark-ms=0 --set quiet-ms="$QUIET_MS" \
        "${box[@]}" "${pace[@]}" "${SIM_EXTRA[@]}" --trace --summary "$work/$name.json" ||
        { echo "stb-sim did not start" >&2; return 1; }
    wine_env_aim_com1 "$prefix" "$STB_SIM_PORT"
}

# upgrade_ended NAME [silent]: whether the upgrade NAME ended as it must (with a silent box, with
# "No answer"; else with the success line), said on standard error when not.
upgrade_ended() {
    local name=$1 silent=${2:-}
    if [ -n "$silent" ]; then
        tr -d '\r' <"$work/$name.out" | grep -q 'ERROR: No answer' || {
            echo "upgrade $name did not end with 'No answer':" >&2
            tail -n 5 "$work/$name.out" "$work/$name.err" >&2
            return 1
        }
        return 0
    fi
    tr -d '\r' <"$work/$name.out" | grep -qx 'Congraturation! Software Upgrade OK !!!' || {
        echo "upgrade $name did not succeed:" >&2
        tail -n 5 "$work/$name.out" "$work/$name.err" >&2
        return 1
    }
}

# upgrade NAME FOLDER BAUD [silent]: downloader.exe upgrades a box of stb-sim; leaves NAME.json
# (stb-sim's summary), NAME.trace, NAME.out, NAME.err and NAME.cpu (what cpu_between says from the
# typed word to the closing box) in $work. BAUD 0: an unpaced line. silent: the box falls silent
# once it has the image, and NAME.cpu is what cpu_between says over SILENT_S seconds of the
# program's wait for its report; the upgrade then fails, as it must.
upgrade() {
    local name=$1 folder=$2 baud=$3 silent=${4:-}
    start_box "$name" "$baud" "$silent" || return 1

    (cd "$folder" && WINEDEBUG=$PROGRAM_DEBUG exec wine "$downloader") >"$work/$name.out" 2>"$work/$name.err" &
    local program=$!
    STB_PIDS+=("$program")
    local window
    if ! window=$(find_window "" 30); then
        cat "$work/$name.err" >&2
        echo "the window did not show" >&2
        return 1
    fi
    sleep 0.3
    # From here (the program idle, waiting for the word) to the closing box (idle again), as in
    # bench/run.sh: the start-up stays out.
    snapshot "$name" 0
    type_into_window "$window" "$word" 30
    # Looked for twice a second only: this script must not take the processors from what it measures.
    local i
    if [ -n "$silent" ]; then
        for ((i = 0; i < LIMIT * 2; i++)); do
            tr -d '\r' <"$work/$name.out" | grep -q 'Start DownLoad' && break
            kill -0 "$program" 2>/dev/null || break
            sleep 0.5
        done
        sleep 2  # the image is sent; the program waits for the report that does not come
        snapshot "$name" 0
        sleep "$SILENT_S"
        snapshot "$name" 1
    fi
    for ((i = 0; i < LIMIT * 2; i++)); do
        grep -q '^message: ' "$work/$name.err" && break
        kill -0 "$program" 2>/dev/null || break
        sleep 0.5
    done
    sleep 0.5  # the box is up and painted
    [ -n "$silent" ] || snapshot "$name" 1
    cpu_between "$work/$name.cpu0" "$work/$name.cpu1" >"$work/$name.cpu"
    xdotool key Return 2>/dev/null || true
    program_ended() { ! kill -0 "$program" 2>/dev/null; }
    wait_for 15 program_ended || { echo "upgrade $name: the program did not end; stopping it" >&2; kill "$program" 2>/dev/null; }
    wait "$program" 2>/dev/null || true
    forget_started "$program"
    stop_stb_sim
    upgrade_ended "$name" "$silent"
}

# headless_upgrade NAME FOLDER BAUD [silent]: downloader-cli.exe --headless upgrades a box of stb-sim
# as upgrade() has downloader.exe do it, and leaves the same files (silent: NAME.cpu is the
# processor time over SILENT_S seconds of the wait for the report of a box fallen silent, as there). Its word comes on standard input (a
# FIFO) once it waits for it, started up and idle, as the window's is typed then. It ends by itself
# once the session has: its own processor time is what cpu_time says at its end less what it had
# used when the word came, the server's and the rest's from the snapshots as in upgrade().
headless_upgrade() {
    local name=$1 folder=$2 baud=$3 silent=${4:-}
    start_box "$name" "$baud" "$silent" || return 1

    rm -f "$work/$name.word"
    mkfifo "$work/$name.word"
    (cd "$folder" && WINEDEBUG=-all exec "$cpu_time" "$work/$name.time" wine "$cli" --headless <"$work/$name.word") \
        >"$work/$name.out" 2>"$work/$name.err" &
    local program=$! word_fd
    STB_PIDS+=("$program")
    exec {word_fd}>"$work/$name.word"
    # Started up once its processor time stands still (it waits for the word).
    local i was now=0
    for ((i = 0; i < 60; i++)); do
        was=$now
        sleep 0.5
        now=$(wine_cpu | awk '$2 ~ /^downloader/ { t += $4 } END { printf "%d\n", t }')
        [ "$now" -eq 0 ] || [ $((now - was)) -ge 5000000 ] || break
    done
    snapshot "$name" 0
    printf '%s\n' "$word" >&"$word_fd"
    exec {word_fd}>&-
    program_ended() { ! kill -0 "$program" 2>/dev/null; }
    if [ -n "$silent" ]; then
        for ((i = 0; i < LIMIT * 2; i++)); do
            tr -d '\r' <"$work/$name.out" | grep -q 'Start DownLoad' && break
            program_ended && break
            sleep 0.5
        done
        sleep 2  # the image is sent; the program waits for the report that does not come
        snapshot "$name" 0
        sleep "$SILENT_S"
        snapshot "$name" 1
        cpu_between "$work/$name.cpu0" "$work/$name.cpu1" >"$work/$name.cpu"
    fi
    # Looked for twice a second only, as in upgrade().
    for ((i = 0; i < LIMIT * 2; i++)); do
        program_ended && break
        sleep 0.5
    done
    program_ended || { echo "upgrade $name: the program did not end; stopping it" >&2; kill "$program" 2>/dev/null; }
    wait "$program" 2>/dev/null || true
    forget_started "$program"
    stop_stb_sim
    if [ -n "$silent" ]; then
        upgrade_ended "$name" silent
        return
    fi
    snapshot "$name" 1
    # The program's own share: its whole time less what it had used by the word.
    local before server rest
    before=$(awk '$2 ~ /^downloader/ { t += $4 } END { printf "%.6f\n", t / 1e9 }' "$work/$name.cpu0")
    read -r _ server rest < <(cpu_between "$work/$name.cpu0" "$work/$name.cpu1")
    awk -v b="$before" -v s="$server" -v r="$rest" '{ printf "%.6f %.6f %.6f\n", $1 + $2 - b, s, r }' \
        "$work/$name.time" >"$work/$name.cpu"
    upgrade_ended "$name"
}

# frames_alone NAME: frame_loop.exe, the copy animation's frames as downloader.exe draws them in a
# wait on a silent box and nothing else, in the same prefix and display; NAME.cpu is what
# cpu_between says over SILENT_S seconds of it.
frames_alone() {
    local name=$1
    WINEDEBUG=-all wine "$frame_loop" $((SILENT_S + 4)) >"$work/$name.out" 2>"$work/$name.err" &
    local program=$!
    STB_PIDS+=("$program")
    sleep 2  # shown and drawing
    snapshot "$name" 0
    sleep "$SILENT_S"
    snapshot "$name" 1
    cpu_between "$work/$name.cpu0" "$work/$name.cpu1" >"$work/$name.cpu"
    wait "$program" 2>/dev/null || true
    forget_started "$program"
}

big_mib=$(awk -v k="$kib" 'BEGIN { printf "%.6f", k / 1024 }')
step_mib=$(awk -v k="$kib" -v t="$TINY_KIB" 'BEGIN { printf "%.6f", (k - t) / 1024 }')

# ---- At the line's speed ----
: >"$work/ratios"
: >"$work/line_cpu"
: >"$work/cratios"
: >"$work/cline_cpu"
runs line || line_reps=0
[ "$line_reps" -eq 0 ] || say "Upgrades under Wine at $BAUD baud: $line_reps of $kib KiB"
for ((r = 1; r <= line_reps; r++)); do
    upgrade "line$r" "$work/big" "$BAUD"
    ratio_of "line$r" >>"$work/ratios"
    # Per MiB: the program, the server, the rest, and all three.
    awk -v m="$big_mib" '{ printf "%.6f %.6f %.6f %.6f\n", $1 / m, $2 / m, $3 / m, ($1 + $2 + $3) / m }' \
        "$work/line$r.cpu" >>"$work/line_cpu"
    paste -d' ' <(tail -n 1 "$work/ratios") <(tail -n 1 "$work/line_cpu") | awk '{
        printf "  run %d: %.3f s for %d bytes, the line needs %.3f s: ratio %.4f (%.4f without the simulator'"'"'s %.3f s late);", '"$r"', $2, $4, $3, $1, $5, $6
        printf " processor per MiB: program %.1f ms, wineserver %.1f ms, the rest %.1f ms\n", $7 * 1000, $8 * 1000, $9 * 1000 }'
    [ "$headless" -eq 1 ] || continue
    headless_upgrade "cline$r" "$work/big" "$BAUD"
    ratio_of "cline$r" >>"$work/cratios"
    awk -v m="$big_mib" '{ printf "%.6f %.6f %.6f %.6f\n", $1 / m, $2 / m, $3 / m, ($1 + $2 + $3) / m }' \
        "$work/cline$r.cpu" >>"$work/cline_cpu"
    paste -d' ' <(tail -n 1 "$work/cratios") <(tail -n 1 "$work/cline_cpu") | awk '{
        printf "  run %d, headless: ratio %.4f (%.4f without the simulator'"'"'s %.3f s late);", '"$r"', $1, $5, $6
        printf " processor per MiB: program %.1f ms, wineserver %.1f ms, the rest %.1f ms\n", $7 * 1000, $8 * 1000, $9 * 1000 }'
done

# ---- At the line's speed, through a USB serial adapter ----
adapters=()
! runs adapter || adapter_upgrades "Upgrades under Wine"

# ---- Unpaced: the processor time per MiB ----
: >"$work/fast_cpu"
: >"$work/cfast_cpu"
runs unpaced || reps=0
[ "$reps" -eq 0 ] || say "Unpaced under Wine: $reps repetitions of $kib KiB and $TINY_KIB KiB"
for ((r = 1; r <= reps; r++)); do
    upgrade "fast$r" "$work/big" 0
    upgrade "tiny$r" "$work/tiny" 0
    paste -d' ' "$work/fast$r.cpu" "$work/tiny$r.cpu" | awk -v m="$step_mib" '{
        p = ($1 - $4) / m; s = ($2 - $5) / m; r = ($3 - $6) / m
        printf "%.6f %.6f %.6f %.6f\n", p, s, r, p + s + r }' >>"$work/fast_cpu"
    tail -n 1 "$work/fast_cpu" | awk '{
        printf "  run %d: processor per MiB: program %.1f ms, wineserver %.1f ms, the rest %.1f ms\n", '"$r"', $1 * 1000, $2 * 1000, $3 * 1000 }'
    [ "$headless" -eq 1 ] || continue
    headless_upgrade "cfast$r" "$work/big" 0
    headless_upgrade "ctiny$r" "$work/tiny" 0
    paste -d' ' "$work/cfast$r.cpu" "$work/ctiny$r.cpu" | awk -v m="$step_mib" '{
        p = ($1 - $4) / m; s = ($2 - $5) / m; r = ($3 - $6) / m
        printf "%.6f %.6f %.6f %.6f\n", p, s, r, p + s + r }' >>"$work/cfast_cpu"
    tail -n 1 "$work/cfast_cpu" | awk '{
        printf "  run %d, headless: processor per MiB: program %.1f ms, wineserver %.1f ms, the rest %.1f ms\n", '"$r"', $1 * 1000, $2 * 1000, $3 * 1000 }'
done

# ---- A silent box: the processor time of the wait ----
: >"$work/silent_cpu"
: >"$work/csilent_cpu"
: >"$work/frames_cpu"
runs silent || silent_reps=0
[ "$silent_reps" -eq 0 ] || say "Under Wine, a box that falls silent: $SILENT_S seconds of the wait for its report, $silent_reps times"
# per_second NAME OUT: NAME.cpu over SILENT_S, one line more in OUT, and said.
per_second() {
    awk -v s="$SILENT_S" '{ printf "%.6f %.6f %.6f %.6f\n", $1 / s, $2 / s, $3 / s, ($1 + $2 + $3) / s }' \
        "$work/$1.cpu" >>"$work/$2"
    tail -n 1 "$work/$2" | awk -v what="$3" '{
        printf "  %s: processor per second: program %.2f ms, wineserver %.2f ms, the rest %.2f ms\n", what, $1 * 1000, $2 * 1000, $3 * 1000 }'
}
for ((r = 1; r <= silent_reps; r++)); do
    upgrade "silent$r" "$work/tiny" 0 silent
    per_second "silent$r" silent_cpu "run $r, the wait"
    if [ "$headless" -eq 1 ]; then
        headless_upgrade "csilent$r" "$work/tiny" 0 silent
        per_second "csilent$r" csilent_cpu "run $r, headless, the wait"
    fi
    if [ -f "$frame_loop" ]; then
        frames_alone "frames$r"
        per_second "frames$r" frames_cpu "run $r, the animation's frames alone (frame_loop.exe)"
    fi
done

# ---- Counts: what the program asks of Wine per block and per second of a silent wait ----
if [ "$count" -eq 1 ]; then
    say "Counting under Wine: an upgrade of $COUNT_KIB KiB at $BAUD baud and a silent wait, traced"
    make_current_folder "$work/count" $((COUNT_KIB * 1024))
    # Only the counted calls are traced: the relay trace of every call would slow the program
    # past the line's pace.
    wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /d "$(echo $COUNTED_CALLS | tr ' ' ';')" /f \
        </dev/null >/dev/null 2>&1 || true
    PROGRAM_DEBUG=+relay
    upgrade countline "$work/count" "$BAUD"
    traced_counts countline "$COUNT_KIB" >"$work/count_line"
    STRACE_SERVER=1 upgrade countsilent "$work/tiny" 0 silent
    traced_counts countsilent "$SILENT_S" >"$work/count_silent"
    PROGRAM_DEBUG=-all
    wine reg delete 'HKCU\Software\Wine\Debug' /v RelayInclude /f </dev/null >/dev/null 2>&1 || true
fi

# ---- The Linux program, right after, the same way ----
if [ "$linux" -eq 1 ]; then
    linux_parts=""
    for part in line unpaced silent; do runs "$part" && linux_parts+="${linux_parts:+,}$part"; done
    say "The Linux program, the same parts with bench/run.sh: $linux_parts"
    bash "$STB_ROOT/bench/run.sh" --no-build --build-dir "$STB_BUILD_DIR" --kib "$kib" --line-reps "$line_reps" \
        --reps "$reps" --adapter-latency none --only "$linux_parts" --out "$work/linux.md" >"$work/linux.log" 2>&1 ||
        { tail -n 20 "$work/linux.log" >&2; echo "bench/run.sh failed" >&2; }
fi

# ---- The table ----
col() { cut -d' ' -f"$2" "$1" | median; }
# The headless runs' median, or a dash where there were none: hcol FILE FIELD FORMAT, hms FILE FIELD.
hcol() { if [ -s "$1" ]; then printf "$3" "$(col "$1" "$2")"; else echo "–"; fi; }
hms() { if [ -s "$1" ]; then ms "$(col "$1" "$2")"; else echo "–"; fi; }
cpu_model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
{
    echo "Machine: $(nproc) processors, ${cpu_model:-unknown CPU}, Linux $(uname -r), $(wine --version); $(date -u '+%Y-%m-%d %H:%M UTC')."
    echo "Image: $kib KiB; medians of $line_reps runs at $BAUD baud, of $reps unpaced runs and of $silent_reps waits on a silent box."
    echo
    echo "| figure | downloader.exe under Wine | downloader-cli.exe --headless (no window) | aim |"
    echo "|---|---|---|---|"
    if [ "$line_reps" -gt 0 ]; then
    printf '| at %d baud: start command to success line, over the line limit | **%.4f** (%.2f s / %.2f s) | %s | 1.01 or better |\n' \
        "$BAUD" "$(col "$work/ratios" 1)" "$(col "$work/ratios" 2)" "$(col "$work/ratios" 3)" \
        "$(hcol "$work/cratios" 1 '%.4f')"
    printf '| the same, less the simulator'"'"'s own late wake-ups (%.3f s) | %.4f | %s | |\n' \
        "$(col "$work/ratios" 6)" "$(col "$work/ratios" 5)" "$(hcol "$work/cratios" 5 '%.4f')"
    echo "| at $BAUD baud: processor time per MiB, all of Wine's processes | **$(ms "$(col "$work/line_cpu" 4)")** | $(hms "$work/cline_cpu" 4) | 2 s or less |"
    echo "| – the program's process | $(ms "$(col "$work/line_cpu" 1)") | $(hms "$work/cline_cpu" 1) | |"
    echo "| – wineserver | $(ms "$(col "$work/line_cpu" 2)") | $(hms "$work/cline_cpu" 2) | |"
    echo "| – Wine's other processes | $(ms "$(col "$work/line_cpu" 3)") | $(hms "$work/cline_cpu" 3) | |"
    fi
    for adapter in "${adapters[@]}"; do
        read -r a_ratio a_took a_limit a_bytes a_net a_late <"$work/$(adapter_name "$adapter").ratio"
        printf '| at %d baud through a USB adapter, %s (%d KiB, one run) | **%.4f** (%.2f s / %.2f s; %.4f less the simulator'"'"'s %.3f s) | | |\n' \
            "$BAUD" "$(adapter_label "$adapter")" "$adapter_kib" "$a_ratio" "$a_took" "$a_limit" "$a_net" "$a_late"
    done
    if [ "$reps" -gt 0 ]; then
    echo "| unpaced: processor time per MiB, all of Wine's processes | **$(ms "$(col "$work/fast_cpu" 4)")** | $(hms "$work/cfast_cpu" 4) | 150 ms or less |"
    echo "| – the program's process | $(ms "$(col "$work/fast_cpu" 1)") | $(hms "$work/cfast_cpu" 1) | |"
    echo "| – wineserver | $(ms "$(col "$work/fast_cpu" 2)") | $(hms "$work/cfast_cpu" 2) | |"
    echo "| – Wine's other processes | $(ms "$(col "$work/fast_cpu" 3)") | $(hms "$work/cfast_cpu" 3) | |"
    fi
    if runs silent; then
    echo "| a silent box: processor time per second of the wait, all of Wine's processes | **$(ms "$(col "$work/silent_cpu" 4)")** | $(hms "$work/csilent_cpu" 4) | 10 ms or less |"
    echo "| – the program's process | $(ms "$(col "$work/silent_cpu" 1)") | $(hms "$work/csilent_cpu" 1) | |"
    echo "| – wineserver | $(ms "$(col "$work/silent_cpu" 2)") | $(hms "$work/csilent_cpu" 2) | |"
    echo "| – Wine's other processes | $(ms "$(col "$work/silent_cpu" 3)") | $(hms "$work/csilent_cpu" 3) | |"
    if [ -s "$work/frames_cpu" ]; then
    echo "| the animation's frames alone (frame_loop.exe), per second: all of Wine's processes | $(ms "$(col "$work/frames_cpu" 4)") (program $(ms "$(col "$work/frames_cpu" 1)"), wineserver $(ms "$(col "$work/frames_cpu" 2)"), the rest $(ms "$(col "$work/frames_cpu" 3)")) | | |"
    fi
    fi
    # Each of Wine's processes apart, in the last run of each part.
    for part in "line$line_reps:at $BAUD baud, per MiB:$big_mib" "fast$reps:unpaced, per MiB of the whole upgrade:$big_mib" \
        "silent$silent_reps:a silent box, per second:$SILENT_S"; do
        IFS=: read -r name label per <<<"$part"
        [ -f "$work/$name.cpu1" ] || continue
        echo "| $label, process by process | $(cpu_by_process "$work/$name.cpu0" "$work/$name.cpu1" |
            awk -v per="$per" '{ sep = (NR > 1) ? ", " : ""; printf "%s%s %.1f ms", sep, $1, $2 / per * 1000 }') | | |"
    done
    if [ "$count" -eq 1 ]; then
        echo
        echo "What the program asks of Wine ($COUNT_KIB KiB at $BAUD baud, and ${SILENT_S} s of a silent wait; traced runs):"
        echo
        echo "| request or call | per block at $BAUD baud | per second of a silent wait |"
        echo "|---|---|---|"
        join -a1 -a2 -e - -o 0,1.2,2.2 \
            <(awk '{ print $1 ":" $2, $3 }' "$work/count_line" | sort) \
            <(awk '{ print $1 ":" $2, $3 }' "$work/count_silent" | sort) |
            sort -t: -k1,1 -k2,2 | awk '{ split($1, k, ":"); printf "| %s %s | %s | %s |\n", k[1], k[2], $2, $3 }'
    fi
    if [ -f "$work/linux.md" ]; then
        echo
        echo "The Linux program in the same run (bench/run.sh, the same sizes and repetitions):"
        echo
        cat "$work/linux.md"
    fi
} | tee "$work/results.md"
[ -z "$out_file" ] || cp "$work/results.md" "$out_file"
echo
echo "Everything is kept in $work."
