#!/usr/bin/env bash
# The cases of the real drivers, run inside the guest (tests/guest/real_drivers.sh starts it with
# run-in-guest.sh): /dev/ttyS1 is a 16550 UART (8250), /dev/ttyUSB0 an FTDI adapter (ftdi_sio),
# each wired to a stb-sim on the host that paces the line at 115200 baud. The host pulls and puts
# back the adapter when asked (ask_host). Each case prints one line,
#   result: CASE|DRIVER|PROGRAM|passed or FAILED|what was seen
# and the script ends with 1 when any failed. The case names are the link contract's where one fits.
#   cases.sh current|legacy BUILD_DIR WORK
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
failed=0
trap stop_started EXIT

program_name=downloader
[ "$generation" = legacy ] && program_name=downloader-legacy
result() {  # result CASE DRIVER passed|FAILED TEXT
    [ "$3" = FAILED ] && failed=1
    echo "result: $1|$2|$program_name|$3|$4"
}
driver_of() { case "$1" in *ttyS*) echo uart ;; *) echo usb-adapter ;; esac; }

# Asks the host to pull the adapter (pull) or to put it back (plug), and waits for its answer and
# for the device to go or come.
asked=0
ask_host() {
    asked=$((asked + 1))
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
# status in NAME.status. In the background with "&" as the last argument (its id in RUN_PID). As
# the user RUN_AS says (setpriv's arguments; default: root).
#   headless NAME DIR PORT [&]
RUN_AS=()
headless() {
    local name=$1 dir=$2 port=$3 program=$downloader input=$word as=()
    [ "$generation" = legacy ] && program=$legacy input=""
    [ ${#RUN_AS[@]} -eq 0 ] || as=(setpriv "${RUN_AS[@]}" --)
    (
        cd "$dir" && printf '%s\n' "$input" |
            DOWNLOADER_RECORD_DIR="$scratch/$name.records" timeout 240 "${as[@]}" "$program" --headless \
                --port "$port" --json "$scratch/$name.json"
        echo $? >"$scratch/$name.status"
    ) >"$scratch/$name.out" 2>"$scratch/$name.err" &
    RUN_PID=$!
    STB_PIDS+=("$RUN_PID")
    [ "${4:-}" = "&" ] && return 0
    finish "$RUN_PID" "$name"
}
# Waits for a headless run to end (two minutes at most, a safety limit); one that has not ended by
# then is shown where it waits, with the guest's processes, and stopped.
#   finish PID NAME
finish() {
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
}
status_of() { cat "$scratch/$1.status" 2>/dev/null || echo none; }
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
    wait_for 60 grep -q "^port: .*low-latency" "$scratch/$name.err" || true
    local latency="" flag=""
    if [ "$driver" = usb-adapter ]; then
        latency=$(cat "/sys/bus/usb-serial/devices/${adapter#/dev/}/latency_timer" 2>/dev/null)
    else
        flag=$(async_low_latency "$port" 2>/dev/null)
    fi
    headless "$name-second" "$scratch/$name" "$port"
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
        result AHeldPortCannotBeOpenedByAnotherLinkUntilFreed "$driver" FAILED "$(why "$name-second")"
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
    headless "$name-refused" "$scratch/$name" "$port"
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
    folder "$scratch/$name" $((30 * 1024))
    headless "$name" "$scratch/$name" "$stable" "&"
    local first=$RUN_PID
    wait_for 60 grep -q "^port: .*low-latency" "$scratch/$name.err" || true
    headless "$name-second" "$scratch/$name" "$adapter"
    finish "$first" "$name"
    local port
    port=$(json_field "$name" port)
    if upgraded "$name" && [ "$port" = "$stable" ] && [ "$(status_of "$name-second")" = 4 ] &&
        grep -qF "in use by another program" "$scratch/$name-second.out"; then
        result StableName usb-adapter passed "$stable: a whole upgrade, the port recorded as given; $adapter meanwhile in use"
    else
        result StableName usb-adapter FAILED "$(why "$name"); recorded port '$port'; the second: $(why "$name-second")"
    fi
}

# ---- The adapter pulled during the transfer: the port is said lost, status 4, nothing said to
# ---- have succeeded, the record kept. The time from the pull to the line is reported.
pulled_during_transfer() {
    local name=pulled-$generation lost="  ERROR: Serial port lost (cable or adapter removed) !!"
    folder "$scratch/$name" $((256 * 1024))
    headless "$name" "$scratch/$name" "$adapter" "&"
    local run=$RUN_PID pulled said_at
    wait_for 120 grep -qx '3. Start DownLoad' "$scratch/$name.out" ||
        { result PulledDuringTheTransfer usb-adapter FAILED "the transfer did not start: $(why "$name")"; return; }
    ask_host pull || { result PulledDuringTheTransfer usb-adapter FAILED "not pulled"; return; }
    pulled=$(date +%s.%N)
    echo "case: pulled, waiting for the line" >&2
    wait_for 60 grep -qxF -- "$lost" "$scratch/$name.out" && said_at=$(date +%s.%N)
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
    (cd "$dir" && DOWNLOADER_RECORD_DIR="$scratch/$name.records" QT_QPA_PLATFORM=xcb exec "$downloader" --port "$adapter") \
        >"$scratch/$name.out" 2>"$scratch/$name.err" &
    local run=$! window
    STB_PIDS+=("$run")
    window=$(find_window "$run" 120) || { result AHungUpLineIsLostAndTakenAgainWhenItIsBack usb-adapter FAILED "no window: $(why "$name")"; return; }
    wait_for 60 grep -q "^port: .*low-latency" "$scratch/$name.err"
    local steps=""
    ask_host pull && wait_for 60 grep -qxF -- "$lost_idle" "$scratch/$name.out" && steps="lost"
    ask_host plug && wait_for 60 grep -qxF -- "  Serial port is back." "$scratch/$name.out" && steps="$steps, back"
    type_into_window "$window" "$word"
    if wait_for 180 grep -qx 'message: Congraturation! Software Upgrade OK !!!!' "$scratch/$name.err"; then
        steps="$steps, upgraded"
        sleep 1  # the box is up and has the focus
        xdotool key Return
    fi
    ended() { ! kill -0 "$run" 2>/dev/null; }
    wait_for 30 ended || kill "$run" 2>/dev/null
    wait "$run" 2>/dev/null
    forget_started "$run"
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
for case in "${cases[@]}"; do
    [ -z "${GUEST_CASES:-}" ] || [[ " $GUEST_CASES " == *" $case "* ]] || continue
    echo "case: $case ($(cut -d' ' -f1 /proc/uptime) s)" >&2
    "$case"
done

exit $failed
