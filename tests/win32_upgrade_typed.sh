#!/usr/bin/env bash
# End to end on Windows as an operator does it: downloader.exe in its real window under Wine,
# stb-sim's box of the current generation on COM1. The word of the application software 1 mode is
# typed into the window; the program upgrades the box, its closing box is answered with Return, and
# the program ends. Checked: the log on standard output, line for line the one of the Linux
# program's end-to-end test (e2e_downloader_typed.sh), the one box on standard error, and the image
# on the line.
# usage: win32_upgrade_typed.sh WINE_ENV_SCRIPT PREFIX BUILD_DIR DOWNLOADER_EXE STB_SIM
set -u
source "$(dirname "${BASH_SOURCE[0]}")/win32_e2e_lib.sh"
trap w32_cleanup EXIT
build=$(realpath "$3") downloader=$(realpath "$4")
w32_begin "$1" "$2" "$5"
work=$W32_WORK

w32_app1_files
w32_start_box --box current --record "$work/heard.bin"
w32_start_program "$downloader" downloader
word=$(hidden_word "$build" STB_MODE_KEYWORD_3)
[ ${#word} -eq 6 ] || fail "the build has no word for the application software 1 mode"
type_into_window "$W32_WINDOW" "$word"
w32_answer_box_and_end downloader "Congraturation! Software Upgrade OK !!!!" 90
echo "the success box came and was answered; the program ended"

# The log the Linux program writes for the same upgrade.
w32_same_log downloader "$(downloader_app1_upgrade_log)"
! grep -qF -- "$word" "$work/downloader.out" "$work/downloader.err" || fail "the hidden word showed in the output"
echo "the log is the whole upgrade, line for line"

# What the box heard, as on Linux: polls; the mode tag; "ok", the address 0x80010000 and 31
# blocks; the blocks with their checksums and the total; then 0x1F for the RAM check, 0x1F for the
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
echo "the box heard the polls, the start, all 31 blocks, the checksum and the version-table entry"
