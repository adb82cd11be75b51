#!/usr/bin/env bash
# End to end on Windows as an operator does it: downloader-legacy.exe in its real window under Wine
# against stb-sim's legacy box on COM1, twice, as on Linux (e2e_legacy_typed.sh):
#   - normal mode: it polls from the start, checks the box, sends rom.bin without its first 64 KiB;
#   - supervisor mode: the supervisor word is typed into the window before the box is switched on;
#     the box is polled with "SUPER" and gets the whole of rom.bin without checks.
# Each time the success box is answered with Return and the program ends. Checked: the log on
# standard output line for line, the one box, and every byte the box heard.
# usage: win32_legacy_typed.sh WINE_ENV_SCRIPT PREFIX BUILD_DIR DOWNLOADER_LEGACY_EXE STB_SIM
set -u
source "$(dirname "${BASH_SOURCE[0]}")/win32_e2e_lib.sh"
build=$(realpath "$3") downloader=$(realpath "$4")
w32_begin "$1" "$2" "$5"
work=$W32_WORK
make_legacy_folder "$work" $((65536 + 12 * 1024 + 7))   # 13 blocks after the first 64 KiB

# ---- Normal mode.
w32_start_box "${LEGACY_BOX[@]}" --set software=1.4 --record "$work/heard1.bin"
w32_start_program "$downloader" normal
w32_answer_box_and_end normal "Software Upgrade OK !!!!" 60
stop_stb_sim
w32_same_log normal "$(legacy_normal_log)"
image_on_the_line "$work/rom.bin" 65536 >"$work/expected1.bin"
ends_with "$work/heard1.bin" "$work/expected1.bin" || fail "the box did not get rom.bin from 64 KiB on"
grep -qaF 'PC___' "$work/heard1.bin" || fail "the box was not polled with PC___"
echo "normal mode: the box was checked and got the 13 blocks after the first 64 KiB"

# ---- Supervisor mode. The box is switched on only after a while, so the word is typed first.
w32_start_box "${LEGACY_BOX[@]}" --set software=1.9 --set power-on-ms=8000 --record "$work/heard2.bin"
w32_start_program "$downloader" supervisor
word=$(hidden_word "$build" STB_SUPERVISOR_KEYWORD)
[ ${#word} -eq 6 ] || fail "the build has no supervisor word"
type_into_window "$W32_WINDOW" "$word"
echo "typed the supervisor word into the window (not shown here)"
wait_for 8 has_line '1. Supervisor Mode' "$work/supervisor.out" ||
    fail "no supervisor mode: $(cat "$work/supervisor.out")"
w32_answer_box_and_end supervisor "Software Upgrade OK !!!!" 60
stop_stb_sim
w32_same_log supervisor "$(echo "1. Supervisor Mode"; legacy_closing_lines)"
! grep -qF -- "$word" "$work/supervisor.out" "$work/supervisor.err" || fail "the hidden word showed in the output"
image_on_the_line "$work/rom.bin" 0 >"$work/expected2.bin"
ends_with "$work/heard2.bin" "$work/expected2.bin" || fail "the box did not get the whole of rom.bin"
grep -qaF 'SUPER' "$work/heard2.bin" || fail "the box was not polled with SUPER"
! grep -qaF 'PC___' "$work/heard2.bin" || fail "the switched-on box was still polled with PC___"
echo "supervisor mode: a box with newer software got all 77 blocks of rom.bin, unchecked"
