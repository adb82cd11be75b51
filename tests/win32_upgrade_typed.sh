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
type_app1_word "$build" "$W32_WINDOW"
w32_answer_box_and_end downloader "Congraturation! Software Upgrade OK !!!!" 90
echo "the success box came and was answered; the program ended"

# The log the Linux program writes for the same upgrade.
w32_same_log downloader "$(downloader_app1_upgrade_log)"
! grep -qF -- "$MODE_WORD" "$work/downloader.out" "$work/downloader.err" || fail "the hidden word showed in the output"
echo "the log is the whole upgrade, line for line"

# What the box heard, as on Linux: polls, then the whole upgrade.
heard_app1_upgrade "$work/heard.bin" "$work/image.bin"
echo "the box heard the polls, the start, all 31 blocks, the checksum and the version-table entry"
