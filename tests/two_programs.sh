#!/usr/bin/env bash
# Two programs, one port: a first downloader-legacy upgrades stb-sim's legacy box over its
# pseudo-terminal (normal mode, no keys needed, headless); a second one started on the same port
# while the first holds it cannot open it (its could-not-connect box, and the cause on standard
# error), and the first's upgrade goes through undisturbed.
# usage: two_programs.sh DOWNLOADER_LEGACY STB_SIM
set -u
downloader=$1 stb_sim=$2
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"

e2e_begin
e2e_start_sim "$stb_sim" box "${LEGACY_BOX[@]}" --set software=1.4 --record "$work/heard.bin" \
    --summary "$work/summary.json"
port=$STB_SIM_PORT
make_legacy_folder "$work" $((65536 + 300 * 1024 + 7))
cd "$work"

e2e_start_program "$downloader" first
# The first has the port once it is polling; the second comes while it is still at work.
wait_for 10 test -s heard.bin || fail "the first program never polled: $(cat first.err)"
e2e_start_program "$downloader" second
second=$E2E_PROGRAM_PID

wait_for 20 grep -qx 'message: Error: could not connect.  Check COM port settings' second.err ||
    fail "the second program opened the port: $(cat second.out second.err)"
grep -q "^port: cannot open .*: it is in use by another program.$" second.err ||
    fail "no cause on standard error: $(cat second.err)"
kill "$second" 2>/dev/null   # it waits at its box; nobody is there to answer it headless
echo "the second program could not open $port: $(grep "^port:" second.err)"

wait_for 60 grep -qx 'message: Software Upgrade OK !!!!' first.err ||
    fail "the first upgrade did not go through: $(cat first.out first.err)"
[ "$(tail -n 2 first.out)" = "$(legacy_closing_lines | tail -n 2)" ] || fail "the first's log: $(cat first.out)"
grep -q 'BAD CRC\|Fail\|lost' first.out && fail "the first's log: $(cat first.out)"
# The box heard only the first program: its polls, "ok", the size, the blocks and the total.
stop_stb_sim
heard=$(summary_value summary.json from_pc)
[ "$heard" -ge $((300 * 1025)) ] || fail "the box heard only $heard bytes"
e2e_box_finished summary.json 301
echo "the first program upgraded the box: $(tail -n 1 first.out)"
echo "PASS"
