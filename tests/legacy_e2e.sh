#!/usr/bin/env bash
# End to end: the real downloader-legacy, headless, upgrades stb-sim's legacy box over its
# pseudo-terminal in normal mode: install.inc and rom.bin in the working folder, the log on
# standard output to "Please Turn Off and On  !!!", and the success box on standard error; stb-sim's
# summary says the box took the 41 blocks and finished.
# usage: legacy_e2e.sh DOWNLOADER_LEGACY STB_SIM
set -u
downloader=$1 stb_sim=$2
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"

e2e_begin
e2e_start_sim "$stb_sim" box "${LEGACY_BOX[@]}" --set software=1.4 --summary "$work/summary.json"
echo "stb-sim plays a legacy box on $STB_SIM_PORT"
make_legacy_folder "$work" $((65536 + 40 * 1024 + 7))   # 41 blocks after the first 64 KiB

e2e_start_program "$downloader" log
wait_for 60 grep -qx 'message: Software Upgrade OK !!!!' "$work/log.err" ||
    fail "no success box: $(cat "$work/log.out" "$work/log.err")"
e2e_same_lines "$work/log.out" "$(legacy_normal_log)" "the log"
stop_stb_sim
e2e_box_finished "$work/summary.json" 41
echo "downloader-legacy upgraded the box: $(tail -n 1 "$work/log.out")"
echo "PASS"
