#!/usr/bin/env bash
# Two programs, one port, on Windows: a first downloader-legacy.exe holds COM1 and polls stb-sim's
# legacy box, which is switched on only later; a second one started meanwhile cannot open the port
# (its could-not-connect box, answered, then its window, and the cause on standard error). The box
# then comes on and the first's upgrade goes through undisturbed, as on Linux (two_programs.sh).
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
has_line "port: cannot open \\\\.\\COM1: it is in use by another program." "$work/second.err" ||
    fail "no cause on standard error: $(cat "$work/second.err")"
kill "$second"
echo "the second program could not open COM1: $(tr -d '\r' <"$work/second.err" | grep '^port:')"

w32_answer_box_and_end first "Software Upgrade OK !!!!" 60 "$first"
w32_same_log first "$(legacy_normal_log)"
# The box heard only the first program: its polls, "ok", the size, the blocks and the total.
stop_stb_sim
image_on_the_line "$work/rom.bin" 65536 >"$work/expected.bin"
ends_with "$work/heard.bin" "$work/expected.bin" || fail "the box did not get rom.bin from 64 KiB on"
e2e_box_finished "$work/summary.json" 41
echo "the first program upgraded the box: $(tr -d '\r' <"$work/first.out" | tail -n 1)"
