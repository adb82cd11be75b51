#!/usr/bin/env bash
# Two programs, one port, on Windows: a first downloader-legacy.exe holds COM1 and polls stb-sim's
# legacy box, which is switched on only later; a second one started meanwhile cannot open the port
# (its could-not-connect box, answered, then its window, and the cause in its log). The box then
# comes on and the first's upgrade goes through undisturbed, as on Linux (two_programs.sh); once the
# first has ended, the second still leaves the port alone.
# usage: win32_two_programs.sh WINE_ENV_SCRIPT PREFIX DOWNLOADER_LEGACY_EXE STB_SIM
set -u
source "$(dirname "${BASH_SOURCE[0]}")/win32_e2e_lib.sh"
downloader=$(realpath "$3")
w32_begin "$1" "$2" "$4"
work=$W32_WORK
make_legacy_folder "$work" $((65536 + 40 * 1024 + 7))   # 41 blocks after the first 64 KiB

w32_start_box "${LEGACY_BOX[@]}" --set software=1.4 --set power-on-ms=8000 --record "$work/heard.bin" \
    --summary "$work/summary.json"
w32_start_program "$downloader" first
first=$W32_PROGRAM
# The first has the port once it is polling.
wait_for 10 test -s "$work/heard.bin" || fail "the first program never polled: $(cat "$work/first.err")"

# Its box comes before its window; once answered, the window opens on a port it does not have.
w32_start_program "$downloader" second nowindow
second=$W32_PROGRAM
w32_answer_box second "Error: could not connect.  Check COM port settings" 20
w32_window "$second" "Serial DownLoader" >/dev/null || fail "the second's window did not open after its box"
wait_for 10 has_line "  Serial port COM1: in use by another program." "$work/second.out" ||
    fail "no cause in the second's log: $(cat "$work/second.out" "$work/second.err")"
echo "the second program could not open COM1: $(tr -d '\r' <"$work/second.out" | grep 'Serial port')"

w32_answer_box_and_end first "Software Upgrade OK !!!!" 60 "$first"
w32_same_log first "$(legacy_normal_log)"
# The first has ended and let the port go; the second, refused at its start, does not take it.
sleep 3
! has_text "Serial port is back" "$work/second.out" || fail "the second program took the port: $(cat "$work/second.out")"
kill -0 "$second" 2>/dev/null || fail "the second program ended"
kill "$second"
echo "the second program left the port alone after the first had ended"
# The box heard only the first program: its polls, "ok", the size, the blocks and the total.
stop_stb_sim
image_on_the_line "$work/rom.bin" 65536 >"$work/expected.bin"
ends_with "$work/heard.bin" "$work/expected.bin" || fail "the box did not get rom.bin from 64 KiB on"
e2e_box_finished "$work/summary.json" 41
echo "the first program upgraded the box: $(tr -d '\r' <"$work/first.out" | tail -n 1)"
