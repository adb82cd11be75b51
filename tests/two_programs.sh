#!/usr/bin/env bash
# Two programs, one port: a first downloader-legacy upgrades stb-sim's legacy box over its
# pseudo-terminal (normal mode, no keys needed, on a virtual display); a second one started on the
# same port while the first holds it cannot open it (its could-not-connect box, then the cause in
# its log), the first's upgrade goes through undisturbed, and once the first has ended the second
# still leaves the port alone.
# usage: two_programs.sh DOWNLOADER_LEGACY STB_SIM
set -u
downloader=$1 stb_sim=$2
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"

e2e_begin window
e2e_start_sim "$stb_sim" box "${LEGACY_BOX[@]}" --set software=1.4 --record "$work/heard.bin" \
    --summary "$work/summary.json"
port=$STB_SIM_PORT
make_legacy_folder "$work" $((65536 + 300 * 1024 + 7))
cd "$work"

e2e_start_program "$downloader" first
E2E_PROGRAM_FIRST=$E2E_PROGRAM_PID
# The first has the port once it is polling; the second comes while it is still at work.
wait_for 10 test -s heard.bin || fail "the first program never polled: $(cat first.err)"
e2e_start_program "$downloader" second
second=$E2E_PROGRAM_PID

wait_for 20 grep -qx 'message: Error: could not connect.  Check COM port settings' second.err ||
    fail "the second program opened the port: $(cat second.out second.err)"
# The box answered as an operator does; the cause follows in the log.
# (Again if the key went astray on a busy machine.)
in_use="  Serial port $port: in use by another program."
for try in 1 2 3 4 5; do
    box=$(xdotool search --all --onlyvisible --pid "$second" --name '^downloader' 2>/dev/null | head -n 1)
    if [ -n "$box" ]; then
        sleep 0.5
        xdotool windowfocus --sync "$box" 2>/dev/null || true
        xdotool key Return
    fi
    wait_for 4 grep -qxF -- "$in_use" second.out && break
done
grep -qxF -- "$in_use" second.out || fail "no cause in the second's log: $(cat second.out second.err)"
echo "the second program could not open $port: $(grep -F "Serial port" second.out)"

wait_for 60 grep -qx 'message: Software Upgrade OK !!!!' first.err ||
    fail "the first upgrade did not go through: $(cat first.out first.err)"
[ "$(tail -n 2 first.out)" = "$(legacy_closing_lines | tail -n 2)" ] || fail "the first's log: $(cat first.out)"
grep -q 'BAD CRC\|Fail\|lost' first.out && fail "the first's log: $(cat first.out)"
# The first ends and lets the port go; the second, refused at its start, never takes it.
first=$E2E_PROGRAM_FIRST
kill "$first" 2>/dev/null
wait "$first" 2>/dev/null
sleep 3
holds_port() { ls -l "/proc/$second/fd" 2>/dev/null | grep -qF -- "$(readlink -f "$port")"; }
holds_port && fail "the second program took the port once the first had let it go"
grep -qF "Serial port is back" second.out && fail "the second program took the port: $(cat second.out)"
kill -0 "$second" 2>/dev/null || fail "the second program ended"
echo "the second program left the port alone after the first had ended"
kill "$second" 2>/dev/null
# The box heard only the first program: its polls, "ok", the size, the blocks and the total.
stop_stb_sim
heard=$(summary_value summary.json from_pc)
[ "$heard" -ge $((300 * 1025)) ] || fail "the box heard only $heard bytes"
e2e_box_finished summary.json 301
echo "the first program upgraded the box: $(tail -n 1 first.out)"
echo "PASS"
