#!/usr/bin/env bash
# End to end as an operator does it: the real downloader in a real window (a virtual display),
# stb-sim's box of the current generation on a pseudo-terminal. The word of the application
# software 1 mode is typed into the window; the program upgrades the box to
# "Congraturation! Software Upgrade OK !!!", its box is answered with Return, and the program ends.
# Checked: the whole log on standard output, every byte the box heard (stb-sim --record), and
# stb-sim's summary.
# usage: e2e_downloader_typed.sh BUILD_DIR DOWNLOADER STB_SIM
set -u
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
build=$(realpath "$1") downloader=$(realpath "$2") stb_sim=$(realpath "$3")

e2e_begin window
make_current_folder "$work" $((30 * 1024 + 123))   # 31 blocks, the last one mostly zeros
e2e_start_sim "$stb_sim" box --box current --record "$work/heard.bin" --summary "$work/summary.json"
e2e_start_program "$downloader" downloader window
echo "downloader's window is up; stb-sim plays the box on $STB_SIM_PORT"

word=$(hidden_word "$build" STB_MODE_KEYWORD_3)
[ ${#word} -eq 6 ] || fail "the build has no word for the application software 1 mode"
type_into_window "$E2E_WINDOW" "$word"
echo "typed the mode word into the window (not shown here)"

e2e_answer_box_and_end downloader "Congraturation! Software Upgrade OK !!!!" 90
echo "the success box came and was answered; the program ended"

expected=$(downloader_app1_upgrade_log)
e2e_same_lines "$work/downloader.out" "$expected" "the log"
[ "$(grep -cE "$BOX_LINE" "$work/downloader.err")" -eq 1 ] ||
    fail "other boxes showed: $(cat "$work/downloader.err")"
e2e_word_not_shown "$word" downloader
echo "the log is the whole upgrade, line for line"
e2e_recorded downloader success
! grep -rqF -- "$word" "$work/records" || fail "a hidden word is in the record"
echo "the session file holds the same log; history.csv has the attempt as a success"

# What the box heard: polls; the mode tag; "ok", the address 0x80010000 and 31 blocks (low byte
# first); the blocks with their checksums and the total; then 0x1F for the RAM check, 0x1F for the
# flash report, 0x1F for the version table, the application 1 version 1.0, the start date, and the
# closing 0x1F.
{
    printf '\x1fAPPL1ok\x00\x00\x01\x80\x1f\x00'
    image_on_the_line "$work/image.bin" 0
    printf '\x1f\x1f\x1f\x01\x0005119\x1f'
} >"$work/expected.bin"
ends_with "$work/heard.bin" "$work/expected.bin" || fail "the box heard something else than the upgrade"
polls=$(head -c $(($(stat -c %s "$work/heard.bin") - $(stat -c %s "$work/expected.bin"))) "$work/heard.bin" |
    od -An -v -tx1 | tr -d ' \n' | sed 's/1f4150504c31//g; s/1f//g')
[ -z "$polls" ] || fail "before the upgrade the box heard more than polls: $polls"
stop_stb_sim
e2e_box_finished "$work/summary.json" 31
echo "the box heard the polls, the start, all 31 blocks, the checksum and the version-table entry"
echo "PASS"
