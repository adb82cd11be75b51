#!/usr/bin/env bash
# The cases of the real drivers, run inside the guest (tests/guest/real_drivers.sh starts it with
# run-in-guest.sh): /dev/ttyS1 is a 16550 UART (8250), /dev/ttyUSB0 an FTDI adapter (ftdi_sio),
# each wired to a stb-sim on the host that paces the line at 115200 baud. The host pulls and puts
# back the adapter when asked (ask_host). Each case prints one line,
#   result: CASE|DRIVER|PROGRAM|passed or FAILED|what was seen
# and the script ends with 1 when any failed. The case names are the link contract's where one fits.
#   cases.sh current|legacy BUILD_DIR WORK
# BOX_RESTART_S (environment): how long a quiet line switches the simulated boxes off and on.
set -u
generation=$1 build=$2 work=$3
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"
downloader=$build/apps/downloader
legacy=$build/apps/downloader-legacy
word=$(cat "$work/word")
uart=/dev/ttyS1
adapter=/dev/ttyUSB0
export QT_QPA_PLATFORM=offscreen
scratch=$(mktemp -d)
# The permission case runs the programs as another user: they write their files here too.
chmod 1777 "$scratch"
# Starting a program costs the emulated processor some 80 ms, more on a busy machine: waits that
# start one ten times a second (sleep, grep) would take much of it from the program under test,
# whose reads wait 200 ms for each answer (and whole upgrades failed with retries so). So the
# waits here start nothing: sleep is a read that times out on a pipe nobody writes, and the logs
# are looked at by the shell itself (has_line).
mkfifo "$scratch/nap" && exec {napper}<>"$scratch/nap"
sleep() { read -r -t "$1" -u "$napper" _ || true; }
has_line() {  # has_line PATTERN FILE: a whole line of FILE matches the shell pattern
    local line
    [ -r "$2" ] || return 1
    while IFS= read -r line; do [[ "$line" == $1 ]] && return 0; done <"$2"
    return 1
}
now_s() { printf '%(%s)T' -1; }
failed=0

program_name=downloader
[ "$generation" = legacy ] && program_name=downloader-legacy
result() {  # result CASE DRIVER passed|FAILED TEXT
    [ "$3" = FAILED ] && failed=1
    echo "result: $1|$2|$program_name|$3|$4"
}
driver_of() { case "$1" in *ttyS*) echo uart ;; *) echo usb-adapter ;; esac; }
# The simulated box on a port ends its session with the program that had the port (finished,
# refused, or cut off by a pull) and takes polls as a new session only after a quiet line of
# BOX_RESTART_S: until then a new program would poll a box that never answers. So before a program
# takes a port, the port is left quiet that long since the last program that had it ended, with two
# seconds more for the host's clock and the guest's. Each port's moment, in the guest's clock
# (seconds since the boot), is kept in a file.
quiet_file() { echo "$scratch/quiet-since.${1##*/}"; }
uptime_s() { cut -d' ' -f1 /proc/uptime; }
box_switched_off_and_on() {  # box_switched_off_and_on PORT
    local port since wait
    port=$(realpath "$1")
    since=$(cat "$(quiet_file "$port")" 2>/dev/null) || return 0
    wait=$(awk -v since="$since" -v now="$(uptime_s)" -v restart="${BOX_RESTART_S:-10}" \
        'BEGIN { w = since + restart + 2 - now; if (w > 0) printf "%.1f", w }')
    [ -n "$wait" ] || return 0
    echo "case: $port left quiet for $wait s: its box is switched off and on" >&2
    doing "leaving $port quiet for $wait s (its box is switched off and on)"
    sleep "$wait"
}
line_quiet_from_now() { uptime_s >"$(quiet_file "$(realpath "$1")")"; }  # line_quiet_from_now PORT

# What the case is doing now, for the line said when it runs past its time (the guest's clock).
doing() { echo "$(uptime_s) s: $*" >"$scratch/doing"; }

# Asks the host to pull the adapter (pull) or to put it back (plug), and waits for its answer and
# for the device to go or come.
# (Each case runs in a process of its own: the requests are counted in a file.)
ask_host() {
    local asked
    asked=$(($(cat "$scratch/asked" 2>/dev/null || echo 0) + 1))
    echo "$asked" >"$scratch/asked"
    doing "asking the host to $1 the adapter (request $asked)"
    echo "$1" >"$work/ask.$asked.part" && mv "$work/ask.$asked.part" "$work/ask.$asked"
    wait_for 60 test -e "$work/done.$asked" || { echo "the host did not $1 the adapter" >&2; return 1; }
    if [ "$1" = pull ]; then wait_for 30 test ! -e "$adapter"; else wait_for 60 test -e "$adapter"; fi
}

# A copy of the operator's folder of this generation, of BYTES image bytes, in DIR.
#   folder DIR BYTES
folder() {
    rm -rf "$1"
    if [ "$generation" = current ]; then make_current_folder "$1" "$2"; else make_legacy_folder "$1" $((65536 + $2)); fi
}

# Runs the program headless on PORT in DIR, with the word on standard input; its log in NAME.out,
# its boxes and notes in NAME.err, its JSON line in NAME.json, its record in NAME.records; the
# status in NAME.status. With "&", in the background (its id in RUN_PID); with "refused", a run
# that the port is to refuse. As the user RUN_AS says (setpriv's arguments; default: root). A run
# that is to meet the box gives up when no box has answered within a minute (it says so, status 6)
# rather than poll for ever. A refused run is not given that limit, which would have it try the
# port again until then; it is stopped after a minute instead (status 124), should it have been let
# in and be polling.
#   headless NAME DIR PORT [&] [refused]
RUN_AS=()
headless() {
    local name=$1 dir=$2 port=$3 program=$downloader input=$word as=() box_wait=(--wait-for-box 60) limit=240
    [ "$generation" = legacy ] && program=$legacy input=""
    [[ " ${*:4} " == *" refused "* ]] && box_wait=() limit=60
    [ ${#RUN_AS[@]} -eq 0 ] || as=(setpriv "${RUN_AS[@]}" --)
    box_switched_off_and_on "$port"
    echo "$port" >"$scratch/$name.port"
    doing "running $name: $program --headless --port $port${RUN_AS[*]:+ as ${RUN_AS[*]}}"
    (
        cd "$dir" && printf '%s\n' "$input" |
            DOWNLOADER_RECORD_DIR="$scratch/$name.records" timeout "$limit" "${as[@]}" "$program" --headless \
                --port "$port" "${box_wait[@]}" --json "$scratch/$name.json"
        echo $? >"$scratch/$name.status"
    ) >"$scratch/$name.out" 2>"$scratch/$name.err" &
    RUN_PID=$!
    STB_PIDS+=("$RUN_PID")
    [[ " ${*:4} " == *" & "* ]] && return 0
    finish "$RUN_PID" "$name"
}
# Waits for a headless run to end (two minutes at most, a safety limit); one that has not ended by
# then is shown where it waits, with the guest's processes, and stopped.
#   finish PID NAME
finish() {
    doing "waiting for $2 to end"
    if ! wait_for 120 test -e "$scratch/$2.status"; then
        local pid
        pid=$(pgrep -f -- "--json $scratch/$2.json" | tail -n 1)
        echo "stuck: $2: $(ps -o pid,stat,wchan:30,args -p "$pid" | tail -n 1); $(tr '\n' ' ' <"/proc/$pid/stack" 2>/dev/null)" >&2
        tail -n 5 "$scratch/$2.out" "$scratch/$2.err" >&2
        ps -eo pid,ppid,stat,wchan:30,args | grep -v ' \[' >&2
        [ -z "$pid" ] || kill "$pid"
    fi
    wait "$1" 2>/dev/null
    forget_started "$1"
    # A run that had the port (it says so once it has it) leaves the box's session ended.
    grep -q '^port: ' "$scratch/$2.err" && line_quiet_from_now "$(cat "$scratch/$2.port")"
}
status_of() { cat "$scratch/$1.status" 2>/dev/null || echo none; }
ended_already() { test -e "$scratch/$1.status"; }
# The JSON line's field (a number or a text without quotes).
json_field() {
    python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readline())[sys.argv[2]])' "$scratch/$1.json" "$2" \
        2>/dev/null
}
# The line ratio of an attempt: its whole time over what its bytes need on a 115200-baud line.
line_ratio() {
    awk -v s="$(json_field "$1" duration_s)" -v b="$(json_field "$1" bytes_sent)" \
        'BEGIN { if (b > 0) printf "%.2f (%.1f s for %d bytes)", s / (b * 10 / 115200), s, b; else print "none" }'
}
# Whether a whole upgrade went through: status 0, the box's checks of the image passed, no failure.
upgraded() {
    local log=$scratch/$1.out
    [ "$(status_of "$1")" = 0 ] && grep -qx '5. Ram Image CRC OK' "$log" && grep -qx '6. Flash Image CRC OK' "$log" &&
        [ "$(json_field "$1" outcome)" = success ]
}
why() { echo "status $(status_of "$1"); $(tail -n 3 "$scratch/$1.out" | tr '\n' '|') $(grep -v '^port:' "$scratch/$1.err" | tail -n 2 | tr '\n' '|')"; }

# The flag ASYNC_LOW_LATENCY of a serial port as its driver has it now (1 or 0), read through a
# descriptor of its own (root may open a port held exclusively).
async_low_latency() {
    python3 - "$1" <<'PY'
import fcntl, os, struct, sys
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
buf = fcntl.ioctl(fd, 0x541E, bytes(72))  # TIOCGSERIAL
print(1 if struct.unpack_from("i", buf, 16)[0] & 0x2000 else 0)  # flags; ASYNC_LOW_LATENCY
PY
}

# ---- --list-ports: both ports, with what the system knows of each.
list_ports() {
    "$downloader" --list-ports >"$scratch/list" 2>&1
    local s u
    s=$(grep "^$uart\b" "$scratch/list")
    u=$(grep "^$adapter\b" "$scratch/list")
    # The driver (the 8250's, on the PC's bus or its own); for the adapter its product, USB ids
    # and serial number (QEMU's FTDI chip).
    if [[ "$s" == *"  [serial]" || "$s" == *"  [serial8250]" ]]; then result ListPorts uart passed "$s"
    else result ListPorts uart FAILED "$(tr '\n' '|' <"$scratch/list")"; fi
    if [[ "$u" == *"QEMU USB SERIAL  [ftdi_sio, USB 0403:6001, serial "* ]]; then result ListPorts usb-adapter passed "$u"
    else result ListPorts usb-adapter FAILED "$(tr '\n' '|' <"$scratch/list")"; fi
}

# ---- A whole upgrade; while it runs, the low-latency request as the driver holds it, and a second
# ---- program on the same port, which is refused with the "in use" reason.
upgrade_on() {
    local port=$1 name=$2 driver
    driver=$(driver_of "$port")
    folder "$scratch/$name" $((64 * 1024))
    headless "$name" "$scratch/$name" "$port" "&"
    local first=$RUN_PID
    # Open: the program says what the driver made of the low-latency request once it has the port.
    # The second program and the look at the driver follow at once, while the upgrade runs.
    doing "waiting for $name to have the port"
    wait_for 60 has_line 'port: *low-latency*' "$scratch/$name.err" || true
    headless "$name-second" "$scratch/$name" "$port" "&" refused
    local second=$RUN_PID latency="" flag=""
    if [ "$driver" = usb-adapter ]; then
        latency=$(cat "/sys/bus/usb-serial/devices/${adapter#/dev/}/latency_timer" 2>/dev/null)
    else
        flag=$(async_low_latency "$port" 2>/dev/null)
    fi
    finish "$second" "$name-second"
    local first_ended=""
    ended_already "$name" && first_ended="; the upgrade had ended before the second was done"
    finish "$first" "$name"

    if upgraded "$name"; then
        result WholeUpgrade "$driver" passed "line ratio $(line_ratio "$name")"
    else
        result WholeUpgrade "$driver" FAILED "$(why "$name")"
    fi

    local said
    said=$(grep '^port: ' "$scratch/$name.err" | tr '\n' ';')
    if [ "$driver" = usb-adapter ]; then
        local after
        after=$(cat "/sys/bus/usb-serial/devices/${adapter#/dev/}/latency_timer" 2>/dev/null)
        if [ "$latency" = 1 ] && grep -q "^port: $port: low-latency mode on$" "$scratch/$name.err"; then
            result LowLatency "$driver" passed "latency_timer $latency ms while open, $after ms after; said: $said"
        else
            result LowLatency "$driver" FAILED "latency_timer '$latency' ms while open, '$after' after; said: $said"
        fi
    else
        local after
        after=$(async_low_latency "$port" 2>/dev/null)
        if [ "$flag" = 1 ] && grep -q "^port: $port: low-latency mode on$" "$scratch/$name.err"; then
            result LowLatency "$driver" passed "ASYNC_LOW_LATENCY $flag while open, $after after; said: $said"
        else
            result LowLatency "$driver" FAILED "ASYNC_LOW_LATENCY '$flag' while open, '$after' after; said: $said"
        fi
    fi

    local in_use="  Serial port $port: in use by another program."
    if [ "$(status_of "$name-second")" = 4 ] && grep -qxF -- "$in_use" "$scratch/$name-second.out"; then
        result AHeldPortCannotBeOpenedByAnotherLinkUntilFreed "$driver" passed "status 4, '$in_use'"
    else
        result AHeldPortCannotBeOpenedByAnotherLinkUntilFreed "$driver" FAILED "$(why "$name-second")$first_ended"
    fi
}

# ---- Permission: a user not in the group dialout is told to join it; once in it, the port opens
# ---- and a whole upgrade goes through.
permission_on() {
    local port=$1 name=$2 driver group
    driver=$(driver_of "$port")
    group=$(stat -c %G "$port")
    folder "$scratch/$name" $((30 * 1024))
    chmod -R a+rX "$scratch/$name"
    RUN_AS=(--reuid=nobody --regid=nogroup --clear-groups)
    headless "$name-refused" "$scratch/$name" "$port" refused
    RUN_AS=(--reuid=nobody --regid=nogroup --groups=dialout)
    headless "$name" "$scratch/$name" "$port"
    RUN_AS=()
    local said
    said=$(grep -F "Serial port $port: access refused" "$scratch/$name-refused.out")
    if [ "$(status_of "$name-refused")" = 4 ] && [[ "$said" == *"join the group 'dialout'"* ]] && upgraded "$name"; then
        result Permission "$driver" passed "the port's group $group; not in it: status 4, '$said'; in it: a whole upgrade, $(grep '^port: ' "$scratch/$name.err" | tr '\n' ';')"
    else
        result Permission "$driver" FAILED "the port's group $group; not in it: $(why "$name-refused"); in it: $(why "$name")"
    fi
}

# ---- The adapter's stable name: a whole upgrade by its /dev/serial/by-id name, the port named so
# ---- in the record; while the program holds it, the same adapter by its kernel name is in use.
by_id() {
    local name=by-id-$generation stable
    stable=$(ls /dev/serial/by-id/* 2>/dev/null | head -n 1)
    [ -n "$stable" ] || { result StableName usb-adapter FAILED "no /dev/serial/by-id link (udev)"; return; }
    # Long enough an upgrade that the second program tries the adapter well before it ends.
    folder "$scratch/$name" $((128 * 1024))
    headless "$name" "$scratch/$name" "$stable" "&"
    local first=$RUN_PID
    doing "waiting for $name to have the port"
    wait_for 60 has_line 'port: *low-latency*' "$scratch/$name.err" || true
    headless "$name-second" "$scratch/$name" "$adapter" refused
    local first_ended=""
    ended_already "$name" && first_ended="; the upgrade had ended before the second was done"
    finish "$first" "$name"
    local port
    port=$(json_field "$name" port)
    if upgraded "$name" && [ "$port" = "$stable" ] && [ "$(status_of "$name-second")" = 4 ] &&
        grep -qF "in use by another program" "$scratch/$name-second.out"; then
        result StableName usb-adapter passed "$stable: a whole upgrade, the port recorded as given; $adapter meanwhile in use"
    else
        result StableName usb-adapter FAILED "$(why "$name"); recorded port '$port'; the second: $(why "$name-second")$first_ended"
    fi
}

# ---- The adapter pulled during the transfer: the port is said lost, status 4, nothing said to
# ---- have succeeded, the record kept. The time from the pull to the line is reported.
pulled_during_transfer() {
    local name=pulled-$generation lost="  ERROR: Serial port lost (cable or adapter removed) !!"
    folder "$scratch/$name" $((256 * 1024))
    headless "$name" "$scratch/$name" "$adapter" "&"
    local run=$RUN_PID pulled said_at
    doing "waiting for $name to start the transfer"
    wait_for 120 has_line '3. Start DownLoad' "$scratch/$name.out" ||
        { result PulledDuringTheTransfer usb-adapter FAILED "the transfer did not start: $(why "$name")"; return; }
    ask_host pull || { result PulledDuringTheTransfer usb-adapter FAILED "not pulled"; return; }
    pulled=$(date +%s.%N)
    echo "case: pulled, waiting for the line" >&2
    doing "waiting for $name to say the port is lost"
    wait_for 60 has_line "$lost" "$scratch/$name.out" && said_at=$(date +%s.%N)
    echo "case: waiting for the end" >&2
    finish "$run" "$name"
    ask_host plug || result PulledDuringTheTransfer usb-adapter FAILED "not put back"
    local history outcome
    history=$(tail -n 1 "$scratch/$name.records/history.csv" 2>/dev/null)
    outcome=$(json_field "$name" outcome)
    if [ -n "${said_at:-}" ] && [ "$(status_of "$name")" = 4 ] && [ "$outcome" != success ] && [ -n "$outcome" ] &&
        ! grep -q 'OK !!!' "$scratch/$name.err" && [ -n "$history" ] && [[ "$history" != *,success,* ]] &&
        ls "$scratch/$name.records/"*.log >/dev/null 2>&1; then
        result PulledDuringTheTransfer usb-adapter passed "said $(awk -v a="$pulled" -v b="$said_at" 'BEGIN { printf "%.1f", b - a }') s after the pull (guest's clock), status 4, outcome $outcome, the record kept"
    else
        result PulledDuringTheTransfer usb-adapter FAILED "$(why "$name"); outcome '$outcome'; history '$history'"
    fi
}

# ---- The window (Qt on a virtual display): the adapter pulled while it is idle and put back, then
# ---- the word typed and a whole upgrade.
window_pulled_while_idle() {
    local name=window lost_idle="  Serial port lost (cable or adapter removed): plug it in again, the port is tried once a second."
    local dir=$scratch/$name
    folder "$dir" $((30 * 1024))
    start_virtual_display "$scratch/xvfb.log" ||
        { result AHungUpLineIsLostAndTakenAgainWhenItIsBack usb-adapter FAILED "no virtual display"; return; }
    box_switched_off_and_on "$adapter"
    (cd "$dir" && DOWNLOADER_RECORD_DIR="$scratch/$name.records" QT_QPA_PLATFORM=xcb exec "$downloader" --port "$adapter") \
        >"$scratch/$name.out" 2>"$scratch/$name.err" &
    local run=$! window
    STB_PIDS+=("$run")
    doing "waiting for the window"
    window=$(find_window "$run" 120) || { result AHungUpLineIsLostAndTakenAgainWhenItIsBack usb-adapter FAILED "no window: $(why "$name")"; return; }
    wait_for 60 has_line 'port: *low-latency*' "$scratch/$name.err"
    local steps=""
    ask_host pull && wait_for 60 has_line "$lost_idle" "$scratch/$name.out" && steps="lost"
    ask_host plug && wait_for 60 has_line "  Serial port is back." "$scratch/$name.out" && steps="$steps, back"
    doing "typing the word into the window, then waiting for the upgrade"
    type_into_window "$window" "$word"
    # The closing box, of success or of failure (a failed upgrade ends here too, not at the limit).
    if wait_for 180 has_line 'message: *' "$scratch/$name.err"; then
        has_line 'message: Congraturation! Software Upgrade OK !!!!' "$scratch/$name.err" && steps="$steps, upgraded"
        sleep 1  # the box is up and has the focus
        xdotool key Return
    fi
    ended() { ! kill -0 "$run" 2>/dev/null; }
    wait_for 30 ended || kill "$run" 2>/dev/null
    wait "$run" 2>/dev/null
    forget_started "$run"
    line_quiet_from_now "$adapter"
    if [ "$steps" = "lost, back, upgraded" ] && grep -qx '6. Flash Image CRC OK' "$scratch/$name.out"; then
        result AHungUpLineIsLostAndTakenAgainWhenItIsBack usb-adapter passed "in the window: '$lost_idle', '  Serial port is back.', then a whole upgrade"
    else
        result AHungUpLineIsLostAndTakenAgainWhenItIsBack usb-adapter FAILED "in the window, seen: '$steps'; $(tail -n 4 "$scratch/$name.out" | tr '\n' '|') $(tail -n 3 "$scratch/$name.err" | tr '\n' '|')"
    fi
}

# The cases of this generation (GUEST_CASES: only those named, for a developer's run).
cases=(upgrade_on_uart upgrade_on_adapter permission_on_uart permission_on_adapter by_id pulled_during_transfer)
[ "$generation" = current ] && cases=(list_ports "${cases[@]}" window_pulled_while_idle)
upgrade_on_uart() { upgrade_on "$uart" "uart-$generation"; }
upgrade_on_adapter() { upgrade_on "$adapter" "adapter-$generation"; }
permission_on_uart() { permission_on "$uart" "uart-permission-$generation"; }
permission_on_adapter() { permission_on "$adapter" "adapter-permission-$generation"; }

# Each case has a time limit (by the guest's clock), GUEST_CASE_LIMIT seconds (default 180; a case
# takes 10 to 40 s here): one that runs past it is said, with what it was doing and where each of
# its processes waits, and stopped; the cases after it are not run (what hung may hold a port), so
# that the step ends at once instead of at the guest's time limit.
case_limit=${GUEST_CASE_LIMIT:-180}
descendants() {  # descendants PID: its children, theirs, and so on
    local child
    for child in $(ps -o pid= --ppid "$1"); do
        echo "$child"
        descendants "$child"
    done
}
overran() {  # overran CASE PID
    local pids pid
    pids=$(descendants "$2" | tr '\n' ' ')
    echo "case $1 ran past its time limit ($case_limit s); it was $(cat "$scratch/doing" 2>/dev/null || echo "starting")" >&2
    echo "case $1: its processes, and where each waits:" >&2
    ps -o pid,ppid,stat,etime,wchan:32,args -p "$(echo $2 $pids | tr ' ' ,)" | sed 's/^/  /' >&2
    for pid in $pids; do
        case "$(cat "/proc/$pid/comm" 2>/dev/null)" in bash | sleep | timeout | "") continue ;; esac
        echo "  $pid's kernel stack: $(tr '\n' ' ' <"/proc/$pid/stack" 2>/dev/null)" >&2
    done
    for log in "$scratch"/*.out "$scratch"/*.err; do
        [ "$log" -nt "$scratch/case-start" ] || continue
        echo "  the last lines of $(basename "$log"): $(tail -n 4 "$log" | tr '\n' '|')" >&2
    done
    kill -KILL "$2" $pids 2>/dev/null
    result "$1" guest FAILED "ran past its time limit ($case_limit s); it was $(cut -d' ' -f3- "$scratch/doing" 2>/dev/null)"
}
for case in "${cases[@]}"; do
    [ -z "${GUEST_CASES:-}" ] || [[ " $GUEST_CASES " == *" $case "* ]] || continue
    echo "case: $case ($(uptime_s) s)" >&2
    rm -f "$scratch/doing"
    touch "$scratch/case-start"
    (
        trap stop_started EXIT
        "$case"
        exit $failed
    ) &
    case_pid=$!
    case_started=$(now_s)
    while kill -0 "$case_pid" 2>/dev/null && [ $(($(now_s) - case_started)) -lt "$case_limit" ]; do sleep 1; done
    if kill -0 "$case_pid" 2>/dev/null; then
        overran "$case" "$case_pid"
        echo "the cases after $case are not run" >&2
        break
    fi
    wait "$case_pid" || failed=1
done

exit $failed
