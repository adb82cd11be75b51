#!/usr/bin/env bash
# What a production line does to a headless run, against stb-sim without a display: a hang-up under
# nohup, a second SIGTERM during the stop, a reader of standard output that goes away, standard
# input that never ends a line, and a JSON destination that cannot take the JSON (at the start: a
# usage error before anything starts; later: status 9, said on standard error).
# usage: e2e_signals.sh BUILD_DIR DOWNLOADER STB_SIM
set -u
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
build=$(realpath "$1") downloader=$(realpath "$2") stb_sim=$(realpath "$3")

e2e_begin
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
e2e_app1_word "$build"
make_current_folder "$work" $((30 * 1024 + 123))   # 31 blocks
sims=0
sim() {
    sims=$((sims + 1))
    e2e_start_sim "$stb_sim" box$sims "$@"
}
expect_status() {
    [ "$STATUS" -eq "$2" ] || fail "$1 ended with $STATUS, not $2: $(cat "$work/$1.out" "$work/$1.err" 2>/dev/null)"
}
# The last history line says OUTCOME.
history_says() {
    tail -n 1 "$work/records/history.csv" | grep -q ",$1," || fail "history.csv does not end with $1: $(cat "$work/records/history.csv")"
}

# ---- Signals during the upload, as a line sends them:
#   nohup + SIGHUP: ignored at the start, so ignored now: the upgrade goes through (0).
#   SIGTERM again and again (timeout, process managers): the first stops, the others change nothing (5).
#   name  starter  signal  status
signal_cases=(
    "nohup-hup   nohup  HUP   0"
    "term-twice  env    TERM  5"
    "int-twice   env    INT   5"
)
for row in "${signal_cases[@]}"; do
    read -r name starter signal status <<<"$row"
    rm -rf "$work/records"
    sim --box current --baud 115200 --summary "$work/$name.summary"
    (cd "$work" && exec $starter "$downloader" --headless --port "$STB_SIM_PORT" <<<"$word") \
        >"$work/$name.out" 2>"$work/$name.err" &
    pid=$!
    STB_PIDS+=("$pid")
    wait_for 30 grep -sqx "3. Start DownLoad" "$work/$name.out" || fail "$name: the upload did not start"
    sleep 0.3
    # Another program holds history.csv for a second, so that the stop takes that long (the
    # record waits for the lock): the signals after the first land during the stop.
    mkdir -p "$work/records"
    rm -f "$work/held"
    flock "$work/records/history.csv" bash -c "touch '$work/held'; sleep 1" &
    holder=$!
    wait_for 10 test -e "$work/held" || fail "history.csv was not locked"
    # Signals in a row, a few milliseconds apart, for about a second: none may end the program
    # but its own stop (once it has ended, the shell has taken its status and the loop stops).
    for ((i = 0; i < 200; i++)); do
        kill -"$signal" "$pid" 2>/dev/null || break
        sleep 0.005
    done
    wait "$pid"
    STATUS=$?
    wait "$holder"
    forget_started "$pid"
    stop_stb_sim
    expect_status "$name" "$status"
    if [ "$status" = 0 ]; then
        e2e_box_finished "$work/$name.summary" 31
    else
        [ "$(tail -n 1 "$work/$name.out")" = "  ERROR: Window closed during the upgrade, stopped !!" ] ||
            fail "$name: the last line is not the window's for a close: $(tail -n 3 "$work/$name.out")"
    fi
done
echo "nohup keeps a hang-up ignored (0); repeated SIGTERM and SIGINT during the stop end it with 5"

# ---- A reader of standard output that goes away: the upgrade goes on, the record and the JSON are
# written, standard error says the log is no longer written there.
rm -rf "$work/records"
sim --box current --summary "$work/pipe.summary"
(cd "$work" && "$downloader" --headless --port "$STB_SIM_PORT" --json "$work/pipe.json" <<<"$word" 2>"$work/pipe.err" |
    head -n 1 >"$work/pipe.out"; echo "${PIPESTATUS[0]}" >"$work/pipe.status")
STATUS=$(cat "$work/pipe.status")
stop_stb_sim
expect_status pipe 0
e2e_box_finished "$work/pipe.summary" 31
history_says success
grep -q '"outcome": *"success"' "$work/pipe.json" || fail "no JSON line of the success: $(cat "$work/pipe.json")"
grep -q "^console: standard output was closed" "$work/pipe.err" || fail "nothing said of standard output: $(cat "$work/pipe.err")"
echo "| head -n 1: the upgrade goes through (0), the record and the JSON written, standard error told"

# ---- Standard input that never ends a line: a usage error, soon, the port untouched.
(cd "$work" && timeout 60 "$downloader" --headless --port "$work/no-such-port" </dev/zero) >"$work/zero.out" 2>"$work/zero.err"
STATUS=$?
expect_status zero 2
grep -q "longer than 4096 bytes" "$work/zero.err" || fail "the long line is not said: $(cat "$work/zero.err")"
! grep -q "could not connect" "$work/zero.err" || fail "the port was opened after a line too long"
# A line that has not ended yet when SIGTERM comes: stopped (5).
mkfifo "$work/slow-input"
(cd "$work" && exec "$downloader" --headless --port "$work/no-such-port" <"$work/slow-input") >"$work/slow.out" 2>"$work/slow.err" &
pid=$!
STB_PIDS+=("$pid")
exec 7>"$work/slow-input"
printf 'abc' >&7
sleep 0.3
kill -TERM "$pid"
wait "$pid"
STATUS=$?
exec 7>&-
forget_started "$pid"
expect_status slow 5
echo "standard input without a line end: 2 past 4096 bytes; SIGTERM while the line is read: 5"

# ---- The JSON's destination, checked before anything starts: each a usage error (2), at once,
# nothing read from standard input, the port untouched.
mkfifo "$work/nobody-reads"
mkdir -p "$work/a-folder" "$work/read-only"
chmod 555 "$work/read-only"
#   name  destination
json_cases=(
    "fifo       $work/nobody-reads"
    "folder     $work/a-folder"
    "no-folder  $work/no-such-folder/attempts.json"
    "device     /dev/full"
)
[ "$(id -u)" = 0 ] || json_cases+=("read-only  $work/read-only/attempts.json")
for row in "${json_cases[@]}"; do
    read -r name destination <<<"$row"
    (cd "$work" && sleep 30 | timeout 20 "$downloader" --headless --port "$work/no-such-port" --json "$destination") \
        >"$work/json-$name.out" 2>"$work/json-$name.err"
    STATUS=$?
    expect_status "json-$name" 2
    grep -q "cannot write the JSON object to $destination" "$work/json-$name.err" ||
        fail "json-$name: the destination is not named: $(cat "$work/json-$name.err")"
    ! grep -q "could not connect" "$work/json-$name.err" || fail "json-$name: the port was opened"
done
chmod 755 "$work/read-only"
echo "--json to a FIFO, a folder, a missing folder, a device: status 2 at once"

# ---- The JSON written later fails: said on standard error, status 9 although the box was upgraded.
#   name  how standard output is taken
late_cases=("full" "closed")
for name in "${late_cases[@]}"; do
    rm -rf "$work/records"
    sim --box current --summary "$work/late-$name.summary"
    if [ "$name" = full ]; then
        (cd "$work" && "$downloader" --headless --port "$STB_SIM_PORT" --json - <<<"$word" >/dev/full 2>"$work/late-$name.err")
        STATUS=$?
    else
        (cd "$work" && "$downloader" --headless --port "$STB_SIM_PORT" --json - <<<"$word" 2>"$work/late-$name.err" | true
         echo "${PIPESTATUS[0]}" >"$work/late.status")
        STATUS=$(cat "$work/late.status")
    fi
    stop_stb_sim
    expect_status "late-$name" 9
    e2e_box_finished "$work/late-$name.summary" 31
    history_says success
    grep -q "the JSON object could not be written to standard output" "$work/late-$name.err" ||
        fail "late-$name: the failed JSON is not said: $(cat "$work/late-$name.err")"
done
echo "--json - to a full device or a closed pipe: status 9, said on standard error, the record written"
echo "PASS"
