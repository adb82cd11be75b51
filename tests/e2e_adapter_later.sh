#!/usr/bin/env bash
# End to end: the adapter plugged in after the program started. The real downloader in a real
# window (a virtual display) on a port name that names nothing yet: its could-not-connect box,
# answered; the thirteen start-up lines and one more that names the port and why. stb-sim's box
# comes 3 s later under that name: "  Serial port is back.", the word typed, a whole upgrade; the
# session's record holds the same log.
# usage: e2e_adapter_later.sh BUILD_DIR DOWNLOADER STB_SIM
set -u
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
build=$(realpath "$1") downloader=$(realpath "$2") stb_sim=$(realpath "$3")

e2e_begin window
make_current_folder "$work" $((30 * 1024 + 123))
adapter=$work/ttyUSB-adapter   # a name udev would give it; nothing there yet
STB_SIM_PORT=$adapter e2e_start_program "$downloader" downloader
program=$E2E_PROGRAM_PID
wait_for 20 grep -qxF 'message: Error: could not connect.  Check COM port settings' "$work/downloader.err" ||
    fail "no could-not-connect box: $(cat "$work/downloader.out" "$work/downloader.err")"
# Answered as an operator does, again if the key went astray on a busy machine, until the window shows.
window=""
for try in 1 2 3 4 5; do
    box=$(xdotool search --all --onlyvisible --pid "$program" --name '^downloader' 2>/dev/null | head -n 1)
    if [ -n "$box" ]; then
        sleep 0.5
        xdotool windowfocus --sync "$box" 2>/dev/null || true
        xdotool key Return
    fi
    window=$(find_window "$program" 4) && break
done
[ -n "$window" ] || fail "no window after the box: $(cat "$work/downloader.err")"
reason_given() { [ "$(wc -l <"$work/downloader.out")" -ge 14 ]; }
wait_for 10 reason_given || fail "no reason after the start-up lines: $(cat "$work/downloader.out")"
[ "$(head -n 13 "$work/downloader.out")" = "$(downloader_startup_lines)" ] || fail "the start-up lines differ"
reason=$(sed -n 14p "$work/downloader.out")
[[ "$reason" == "  Serial port $adapter: no such port (ports here: "*"); it is tried again once a second." ]] ||
    fail "the reason line: $reason"
echo "after the box and the thirteen lines: $reason"

sleep 3
e2e_start_sim "$stb_sim" box --box current --record "$work/heard.bin" --summary "$work/summary.json"
ln -s "$STB_SIM_PORT" "$adapter"
wait_for 10 grep -qxF "  Serial port is back." "$work/downloader.out" ||
    fail "the port was not taken: $(cat "$work/downloader.out")"
echo "the adapter came 3 s later: the port was taken"

e2e_app1_word "$build"
type_into_window "$window" "$word"
E2E_PROGRAM_PID=$program e2e_answer_box_and_end downloader "Congraturation! Software Upgrade OK !!!!" 90
expected=$({
    downloader_startup_lines
    echo "$reason"
    echo "  Serial port is back."
    downloader_app1_upgrade_log | tail -n +14
})
e2e_same_lines "$work/downloader.out" "$expected" "the log"
e2e_recorded downloader success
stop_stb_sim
e2e_box_finished "$work/summary.json" 31
echo "then a whole upgrade, and the record holds the same log"
echo "PASS"
