#!/usr/bin/env bash
# End to end: the real downloader, headless, on stb-sim's pseudo-terminal.
#   - its log on standard output is the thirteen start-up lines;
#   - the box hears the poll byte 0x1F about once a second, and nothing else;
#   - a second downloader on the same port cannot open it and says so on standard error.
# usage: e2e_downloader.sh DOWNLOADER STB_SIM
set -u
downloader=$1 stb_sim=$2
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"

e2e_begin
e2e_start_sim "$stb_sim" box --box recorder --record "$work/heard.bin"
echo "stb-sim plays the box on $STB_SIM_PORT"

e2e_start_program "$downloader" first
first=$E2E_PROGRAM_PID

log_complete() { [ "$(wc -l <"$work/first.out")" -ge 13 ]; }
wait_for 15 log_complete || fail "the log did not come: $(cat "$work/first.out" "$work/first.err")"
e2e_same_lines "$work/first.out" "$(downloader_startup_lines)" "the start-up lines"
echo "the thirteen start-up lines came on standard output"

polls() { [ -f "$work/heard.bin" ] || { echo 0; return; }; od -An -v -tx1 "$work/heard.bin" | tr -s ' \n' '\n\n' | grep -c . ; }
two_polls() { [ "$(polls)" -ge 2 ]; }
wait_for 15 two_polls || fail "the box heard fewer than two polls"
others=$(od -An -v -tx1 "$work/heard.bin" | tr -s ' \n' '\n\n' | grep . | grep -vc '^1f$')
[ "$others" -eq 0 ] || fail "the box heard bytes other than 0x1F"
echo "the box heard $(polls) poll bytes 0x1F and nothing else"
kill -0 "$first" 2>/dev/null || fail "the first downloader ended"

e2e_start_program "$downloader" second
wait_for 15 grep -qx 'message: Error: could not connect.  Check COM port settings' "$work/second.err" ||
    fail "the second downloader did not report the held port: $(cat "$work/second.err")"
echo "a second downloader on the same port could not connect"
echo "PASS"
