#!/usr/bin/env bash
# End to end as an operator does it: the real downloader-legacy in a real window (a virtual
# display) against stb-sim's legacy box on a pseudo-terminal, twice:
#   - normal mode: it polls from the start, checks the box, sends rom.bin without its first 64 KiB
#     and ends with "Software Upgrade OK !!!";
#   - supervisor mode: the supervisor word is typed into the window before the box is switched on;
#     the box is polled with "SUPER" and gets the whole of rom.bin without checks.
# Each time the success box is answered with Return and the program ends. Checked: the log on
# standard output and every byte the box heard (stb-sim --record).
# usage: e2e_legacy_typed.sh BUILD_DIR DOWNLOADER_LEGACY STB_SIM
set -u
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
build=$(realpath "$1") downloader=$(realpath "$2") stb_sim=$(realpath "$3")

e2e_begin window
make_legacy_folder "$work" $((65536 + 12 * 1024 + 7))   # 13 blocks after the first 64 KiB

# ---- Normal mode.
e2e_start_sim "$stb_sim" normal "${LEGACY_BOX[@]}" --set software=1.4 --record "$work/heard1.bin"
e2e_start_program "$downloader" normal window
e2e_answer_box_and_end normal "Software Upgrade OK !!!!" 60
stop_stb_sim
e2e_same_lines "$work/normal.out" "$(legacy_normal_log)" "the normal log"
image_on_the_line "$work/rom.bin" 65536 >"$work/expected1.bin"
ends_with "$work/heard1.bin" "$work/expected1.bin" || fail "the box did not get rom.bin from 64 KiB on"
grep -qaF 'PC___' "$work/heard1.bin" || fail "the box was not polled with PC___"
echo "normal mode: the box was checked and got the 13 blocks after the first 64 KiB"

# ---- Supervisor mode. The box is switched on only after a while, so the word is typed first.
# Half a minute: on a busy machine the window's start and the typing took over ten seconds, and
# a box switched on before the word was polled with PC___.
e2e_start_sim "$stb_sim" supervisor "${LEGACY_BOX[@]}" --set software=1.9 --set power-on-ms=30000 \
    --record "$work/heard2.bin"
e2e_start_program "$downloader" supervisor window
word=$(hidden_word "$build" STB_SUPERVISOR_KEYWORD)
[ ${#word} -eq 6 ] || fail "the build has no supervisor word"
type_into_window "$E2E_WINDOW" "$word"
echo "typed the supervisor word into the window (not shown here)"
wait_for 8 grep -qx '1. Supervisor Mode' "$work/supervisor.out" || fail "no supervisor mode: $(cat "$work/supervisor.out")"
e2e_answer_box_and_end supervisor "Software Upgrade OK !!!!" 60
e2e_same_lines "$work/supervisor.out" "$(echo "1. Supervisor Mode"; legacy_closing_lines)" "the supervisor log"
e2e_word_not_shown "$word" supervisor
image_on_the_line "$work/rom.bin" 0 >"$work/expected2.bin"
ends_with "$work/heard2.bin" "$work/expected2.bin" || fail "the box did not get the whole of rom.bin"
grep -qaF 'SUPER' "$work/heard2.bin" || fail "the box was not polled with SUPER"
! grep -qaF 'PC___' "$work/heard2.bin" || fail "the switched-on box was still polled with PC___"
echo "supervisor mode: a box with newer software got all 77 blocks of rom.bin, unchecked"
echo "PASS"
