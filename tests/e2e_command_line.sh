#!/usr/bin/env bash
# The programs' command line as an operator or a script meets it, on Linux:
#   - --help, --version and --list-ports answer with status 0 without a display;
#   - each error says one line of what was wrong and the usage, with status 2, and opens nothing:
#     no window, no port (the box hears nothing), no record; so does the window's start without a
#     display, in one line;
#   - --port wins over DOWNLOADER_COM1: a port --port names that does not exist is not replaced by
#     the one the variable names;
#   - started elsewhere with the operator's folder given (a name with a blank and letters outside
#     ASCII) and --port naming the box while DOWNLOADER_COM1 names nothing real, downloader-legacy
#     upgrades stb-sim's box from end to end.
# usage: e2e_command_line.sh DOWNLOADER DOWNLOADER_LEGACY STB_SIM
set -u
downloader=$(realpath "$1") legacy=$(realpath "$2") stb_sim=$(realpath "$3")
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"

e2e_begin
e2e_start_sim "$stb_sim" box "${LEGACY_BOX[@]}" --set software=1.4 --record "$work/heard.bin" \
    --summary "$work/summary.json"
folder="$work/Bänk 1 (übung)"
make_legacy_folder "$folder" $((65536 + 20 * 1024 + 7))   # 21 blocks after the first 64 KiB
mkdir "$work/elsewhere"

# run NAME PROGRAM ARGUMENTS...: the program started elsewhere, without a display, its status in
# status, its output in NAME.out and NAME.err.
run() {
    local name=$1
    shift
    (cd "$work/elsewhere" && unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM &&
        DOWNLOADER_COM1=$STB_SIM_PORT timeout 20 "$@") >"$work/$name.out" 2>"$work/$name.err"
    status=$?
}

# ---- What ends at once without a display, on standard output.
run help "$downloader" --help
[ $status -eq 0 ] && [ "$(head -n 1 "$work/help.out")" = "downloader 3.3" ] && [ ! -s "$work/help.err" ] ||
    fail "--help: status $status, $(cat "$work/help.out" "$work/help.err")"
for option in --port --list-ports --headless --json --wait-for-box --on-address-mismatch "6  no box within"; do
    grep -qF -- "$option" "$work/help.out" || fail "--help does not tell of $option"
done
run version "$legacy" --version
[ $status -eq 0 ] && [ "$(cat "$work/version.out")" = "downloader-legacy 1.10" ] ||
    fail "--version: status $status, $(cat "$work/version.out" "$work/version.err")"
run ports "$downloader" --list-ports
[ $status -eq 0 ] && [ -s "$work/ports.out" ] && [ ! -s "$work/ports.err" ] ||
    fail "--list-ports: status $status, $(cat "$work/ports.out" "$work/ports.err")"
echo "--help, --version and --list-ports answered without a display; the ports: $(paste -sd ';' "$work/ports.out")"

# ---- Errors: what was wrong, the usage, status 2, nothing opened.
while IFS='|' read -r arguments said; do
    eval "set -- $arguments"
    eval "said=\"$said\""
    run error "$downloader" "$@"
    [ $status -eq 2 ] || fail "$arguments: status $status, not 2: $(cat "$work/error.err")"
    [ "$(head -n 1 "$work/error.err")" = "downloader: $said" ] ||
        fail "$arguments: said '$(head -n 1 "$work/error.err")', not 'downloader: $said'"
    [ "$(sed -n 2p "$work/error.err")" = "Usage: downloader [--port PORT] [FOLDER]" ] ||
        fail "$arguments: no usage after the error: $(cat "$work/error.err")"
    [ ! -s "$work/error.out" ] || fail "$arguments: wrote a log: $(cat "$work/error.out")"
done <<'CASES'
--bogus|unknown option '--bogus'
"$folder" "$work"|one folder only, not '$folder' and '$work'
"$work/none"|no such folder: '$work/none'
--port|--port needs a port
--port=|--port needs a port
--json x.json|--json is for a headless run: give --headless too
--headless --wait-for-box soon|--wait-for-box takes a number of seconds, not 'soon'
--headless --on-address-mismatch maybe|--on-address-mismatch takes stop or continue, not 'maybe'
--version extra|--version takes nothing else, not 'extra'
CASES
# Without a display the window has nowhere to show: one line that says so, and what runs without one.
run nodisplay "$legacy" "$folder"
[ $status -eq 2 ] && [ ! -s "$work/nodisplay.out" ] &&
    [ "$(cat "$work/nodisplay.err")" = "downloader-legacy: no display was found; --headless runs without one" ] ||
    fail "no display: status $status, $(cat "$work/nodisplay.out" "$work/nodisplay.err")"
sleep 1.5   # a poll would have come
[ ! -s "$work/heard.bin" ] || fail "the box heard something: $(od -An -c "$work/heard.bin" | head -n 2)"
[ ! -e "$work/records" ] || fail "a record was written: $(ls "$work/records")"
echo "each error said what was wrong and the usage with status 2; no port, no record"

# ---- --port over DOWNLOADER_COM1: a port --port names that is not there stays the one tried.
(cd "$work/elsewhere" && DOWNLOADER_COM1=$STB_SIM_PORT exec "$legacy" --port "$work/no-such-port" "$folder") \
    >"$work/missing.out" 2>"$work/missing.err" &
E2E_PROGRAM_PID=$!
STB_PIDS+=("$E2E_PROGRAM_PID")
# Its could-not-connect box stays open (nobody answers it here): the session's record names the port.
port_recorded() { grep -qF "port $work/no-such-port, started" "$DOWNLOADER_RECORD_DIR"/*.log 2>/dev/null; }
wait_for 30 port_recorded ||
    fail "the port --port names was not the one tried: $(cat "$work/missing.out" "$work/missing.err")"
sleep 1.5
kill "$E2E_PROGRAM_PID"
wait "$E2E_PROGRAM_PID" 2>/dev/null
forget_started "$E2E_PROGRAM_PID"
[ ! -s "$work/heard.bin" ] || fail "the box of DOWNLOADER_COM1 heard something"
echo "--port named a missing port: that port was tried, not DOWNLOADER_COM1's"

# ---- A whole upgrade in the folder given, started elsewhere, on the port --port names.
(cd "$work/elsewhere" && DOWNLOADER_COM1=$work/no-such-port exec "$legacy" --port "$STB_SIM_PORT" "$folder") \
    >"$work/log.out" 2>"$work/log.err" &
E2E_PROGRAM_PID=$!
STB_PIDS+=("$E2E_PROGRAM_PID")
wait_for 60 grep -qx 'message: Software Upgrade OK !!!!' "$work/log.err" ||
    fail "no success box: $(cat "$work/log.out" "$work/log.err")"
e2e_same_lines "$work/log.out" "$(legacy_normal_log)" "the log"
stop_stb_sim
e2e_box_finished "$work/summary.json" 21
ls "$work/records/"*.log >/dev/null 2>&1 || fail "no record of the session"
echo "downloader-legacy, started elsewhere with the folder and --port, upgraded the box"
echo "PASS"
