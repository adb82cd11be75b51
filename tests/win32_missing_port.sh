#!/usr/bin/env bash
# downloader.exe under Wine started before the adapter is there: COM1 names nothing yet. Its
# could-not-connect box, answered; the thirteen start-up lines and one more that names the port and
# why; the same line in the session's record. Then the adapter comes (stb-sim started 3 s later, COM1
# aimed at it): "  Serial port is back." in the log, the word typed, and a whole upgrade.
# usage: win32_missing_port.sh WINE_ENV_SCRIPT PREFIX BUILD_DIR DOWNLOADER_EXE STB_SIM
set -u
source "$(dirname "${BASH_SOURCE[0]}")/win32_e2e_lib.sh"
build=$(realpath "$3") downloader=$(realpath "$4")
w32_begin "$1" "$2" "$5"
work=$W32_WORK
w32_app1_files
e2e_app1_word "$build"
log() { tr -d '\r' <"$work/downloader.out"; }

# COM1 aimed at a device that is not there; the record in the scratch folder (a drive letter Wine
# maps to the Linux root).
wine_env_aim_com1 "$W32_PREFIX" "$work/no-adapter-yet"
export DOWNLOADER_RECORD_DIR="Z:$work/records"
w32_start_program "$downloader" downloader nowindow
w32_answer_box downloader "Error: could not connect.  Check COM port settings" 30
W32_WINDOW=$(w32_window "$W32_PROGRAM" "Serial DownLoader") || fail "no window after the box"
reason_given() { [ "$(log | wc -l)" -ge 14 ]; }
wait_for 10 reason_given || fail "no reason after the start-up lines: $(log)"
[ "$(log | head -n 13)" = "$(downloader_startup_lines)" ] || fail "the start-up lines differ: $(log)"
reason=$(log | sed -n 14p)
[[ "$reason" == "  Serial port COM1: no such port (ports here: "*"); it is tried again once a second." ]] ||
    fail "the reason line: $reason"
echo "after the box and the thirteen lines: $reason"
wait_for 10 grep -rqF -- "$reason" "$work/records" || fail "the record does not hold the reason: $(ls -R "$work/records")"
echo "the session's record holds it too"

sleep 3
w32_start_box --box current --record "$work/heard.bin"
wait_for 10 has_line "  Serial port is back." "$work/downloader.out" || fail "the port was not taken: $(log)"
echo "the adapter came 3 s later: the port was taken"
type_into_window "$W32_WINDOW" "$word"
w32_answer_box_and_end downloader "Congraturation! Software Upgrade OK !!!!" 90
expected=$({
    downloader_startup_lines
    echo "$reason"
    echo "  Serial port is back."
    downloader_app1_upgrade_log | tail -n +14
})
[ "$(log)" = "$expected" ] || { diff <(echo "$expected") <(log); fail "the log differs"; }
stop_stb_sim
{
    printf '\x1fAPPL1ok\x00\x00\x01\x80\x1f\x00'
    image_on_the_line "$work/image.bin" 0
    printf '\x1f\x1f\x1f\x01\x0005119\x1f'
} >"$work/expected.bin"
ends_with "$work/heard.bin" "$work/expected.bin" || fail "the box heard something else than the upgrade"
echo "then a whole upgrade: $(log | tail -n 1)"
