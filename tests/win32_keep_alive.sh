#!/usr/bin/env bash
# The Windows downloader stays alive while it waits on a silent box: the desktop's "are you alive"
# (WM_NULL by SendMessageTimeout with SMTO_ABORTIFHUNG, from another Windows program, once a second
# for 20 seconds) is answered each time within its second, so the window is never marked "Not
# Responding". The box is stb-sim's current-generation box; it takes the image and then falls
# silent, so that the downloader waits for its download report (up to 30 seconds) with the window
# in the wait. Afterwards the wait ends as usual: the failure box, answered, and the program ends.
# usage: win32_keep_alive.sh WINE_ENV_SCRIPT PREFIX BUILD_DIR DOWNLOADER_EXE PING_EXE STB_SIM
set -u
source "$(dirname "${BASH_SOURCE[0]}")/win32_e2e_lib.sh"
build=$(realpath "$3") downloader=$(realpath "$4") ping=$(realpath "$5")
w32_begin "$1" "$2" "$6"
work=$W32_WORK

w32_app1_files
w32_start_box --box current --set silent-from=download-report
w32_start_program "$downloader" downloader

type_app1_word "$build" "$W32_WINDOW"
wait_for 60 has_line "3. Start DownLoad" "$work/downloader.out" ||
    fail "the upload did not start: $(cat "$work/downloader.out" "$work/downloader.err")"
# The blocks take a moment; then the box is silent and the downloader waits for its report.
sleep 2
echo "the downloader waits on the silent box; pinging its window for 20 seconds"

wine "$ping" "::::: Veltora STB  Serial DownLoader v3.3 :::::" 20 >"$work/ping.out" 2>&1
status=$?
cat "$work/ping.out"
[ $status -eq 0 ] || fail "the window did not answer every ping within a second"
[ "$(grep -c 'answered in' "$work/ping.out")" -eq 20 ] || fail "not every ping was made"
# The pings fell inside the wait: it has not ended yet.
! has_text "ERROR: No answer" "$work/downloader.out" || fail "the wait ended before the pings did"
[ ! -s "$work/downloader.err" ] || fail "a box showed during the wait: $(cat "$work/downloader.err")"

# The wait ends as usual, with the failure box; answered, the program ends.
w32_answer_box_and_end downloader "Software Upgrade Fail !!!" 30
has_line "  ERROR: No answer from the Set-Top Box !!" "$work/downloader.out" || fail "the log has no 'No answer' line"
echo "the window answered every ping during the wait; the wait then ended with its box"
