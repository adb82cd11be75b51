#!/usr/bin/env bash
# The CI step 'real drivers': the programs against a Linux kernel's own serial drivers, a 16550
# UART (8250) and an FTDI USB adapter (ftdi_sio), in a guest (run-in-guest.sh). On the host, a
# stb-sim per port plays the box, its line paced at 115200 baud; the guest runs cases.sh, one boot
# per generation. The host pulls the adapter and puts it back when cases.sh asks. At the end, a
# table of each case's result on each driver.
#   tests/guest/real_drivers.sh [BUILD_DIR]      (default: STB_BUILD_DIR)
# Settings (environment): GUEST_CASES, only these cases of cases.sh (its function names, such as
# "by_id pulled_during_transfer"); GUEST_GENERATIONS (default: "current legacy"); GUEST_CASE_LIMIT,
# each case's time limit in the guest (cases.sh).
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../e2e_lib.sh"
build=$(realpath "${1:-$STB_BUILD_DIR}")
stb_sim=$build/sim/stb-sim
[ -x "$stb_sim" ] && [ -x "$build/apps/downloader" ] || fail "build the programs first ($build)"

e2e_begin
# The guest's other users (the permission case) read the operator's folders too.
chmod 755 "$work"
e2e_app1_word "$build"
(umask 077 && printf '%s\n' "$word" >"$work/word")

# A stb-sim with its line paced at 115200 baud, ahead of ordinary work as the guest is; its device in
# STB_SIM_PORT, its summary in NAME.json.
#   paced_box NAME [stb-sim arguments...]
paced_box() {
    local name=$1
    shift
    start_stb_sim "$work/$name.sim" "$work/$name.sim.err" "${PACED_AHEAD[@]}" "$stb_sim" "$@" --baud 115200 \
        --summary "$work/$name.json" || fail "stb-sim did not start: $(cat "$work/$name.sim.err")"
}

# One request of cases.sh (ask.N: pull or plug) answered at a time through QEMU's monitor.
monitor_say() {  # monitor_say SOCKET COMMAND
    python3 - "$1" "$2" <<'PY'
import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.settimeout(10)
s.connect(sys.argv[1])
s.recv(4096)  # the greeting and the prompt
s.sendall(sys.argv[2].encode() + b"\n")
time.sleep(0.3)
try:
    print(s.recv(4096).decode(errors="replace").replace("(qemu)", "").strip())
except socket.timeout:
    pass
PY
}
answer_requests() {  # answer_requests SOCKET
    local n=1 what
    while :; do
        if [ -e "$work/ask.$n" ]; then
            what=$(cat "$work/ask.$n")
            case "$what" in
                pull) monitor_say "$1" "device_del adapter" ;;
                plug) monitor_say "$1" "device_add usb-serial,chardev=adapter-line,id=adapter" ;;
            esac >>"$work/monitor.log" 2>&1
            touch "$work/done.$n"
            n=$((n + 1))
        fi
        sleep 0.2
    done
}

# One boot: a stb-sim for each port with GENERATION's box, the cases, the stb-sims' summaries.
#   boot GENERATION
boot() {
    # A box that has finished (or lost its PC) takes the next poll as a new session only after a quiet
    # line of BOX_RESTART_S seconds: its operator switched it off and on. The current box's own
    # second is too short here: an emulated processor on a busy machine may be that slow between
    # two blocks. cases.sh leaves each port quiet that long before the next program takes it.
    local generation=$1 box uart_port adapter_port status
    BOX_RESTART_S=10
    box=(--box current --set idle-reset-ms=$((BOX_RESTART_S * 1000)))
    if [ "$generation" = legacy ]; then
        BOX_RESTART_S=3
        box=("${LEGACY_BOX[@]}" --set software=1.4 --set restart-after-ms=$((BOX_RESTART_S * 1000)))
    fi
    paced_box "uart-$generation" "${box[@]}"
    uart_port=$STB_SIM_PORT
    local uart_sim=$STB_SIM_PID
    paced_box "adapter-$generation" "${box[@]}"
    adapter_port=$STB_SIM_PORT
    local adapter_sim=$STB_SIM_PID
    rm -f "$work"/ask.* "$work"/done.*
    answer_requests "$work/monitor" &
    local answerer=$!
    STB_PIDS+=("$answerer")

    say "Booting the guest for the $generation generation (UART on $uart_port, adapter on $adapter_port)"
    (cd "$work" && GUEST_TIME_LIMIT=${GUEST_TIME_LIMIT:-400} "$here/run-in-guest.sh" --uart "$uart_port" \
        --usb-adapter "$adapter_port" --monitor "$work/monitor" -- \
        env GUEST_CASES="${GUEST_CASES:-}" GUEST_CASE_LIMIT="${GUEST_CASE_LIMIT:-}" BOX_RESTART_S="$BOX_RESTART_S" \
        bash "$here/cases.sh" "$generation" "$build" "$work") 2>&1 | tee "$work/guest-$generation.log"
    status=${PIPESTATUS[0]}
    kill "$answerer" 2>/dev/null
    wait "$answerer" 2>/dev/null
    forget_started "$answerer"
    for STB_SIM_PID in "$uart_sim" "$adapter_sim"; do stop_stb_sim; done
    return "$status"
}

overall=0
for generation in ${GUEST_GENERATIONS:-current legacy}; do boot "$generation" || overall=1; done

say "The real drivers: each case on each driver"
cat "$work"/guest-*.log | sed -n 's/^result: //p' |
    awk -F'|' '{ printf "  %-48s %-12s %-18s %-7s %s\n", $1, $2, $3, $4, $5 }'
grep -h 'came up in' "$work"/guest-*.log | sed 's/^run-in-guest: /  /'
[ "$overall" -eq 0 ] && ! grep -qh '^result: .*|FAILED|' "$work"/guest-*.log || fail "a case failed on a real driver"
echo "the real drivers: every case passed"
