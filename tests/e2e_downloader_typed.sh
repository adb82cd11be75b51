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

type_app1_word "$build" "$E2E_WINDOW"
echo "typed the mode word into the window (not shown here)"

e2e_answer_box_and_end downloader "Congraturation! Software Upgrade OK !!!!" 90
echo "the success box came and was answered; the program ended"

expected=$(downloader_app1_upgrade_log)
e2e_same_lines "$work/downloader.out" "$expected" "the log"
[ "$(grep -cE "$BOX_LINE" "$work/downloader.err")" -eq 1 ] ||
    fail "other boxes showed: $(cat "$work/downloader.err")"
e2e_word_not_shown "$MODE_WORD" downloader
echo "the log is the whole upgrade, line for line"
e2e_recorded downloader success
! grep -rqF -- "$MODE_WORD" "$work/records" || fail "a hidden word is in the record"
echo "the session file holds the same log; history.csv has the attempt as a success"

# What the box heard: polls, then the whole upgrade.
heard_app1_upgrade "$work/heard.bin" "$work/image.bin"
stop_stb_sim
e2e_box_finished "$work/summary.json" 31
echo "the box heard the polls, the start, all 31 blocks, the checksum and the version-table entry"
echo "PASS"
