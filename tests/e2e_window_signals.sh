#!/usr/bin/env bash
# The window program told to stop by a signal during the upload (a session's end, a service
# manager, kill): SIGTERM, SIGINT and SIGHUP are each the window's close by the user. The program
# ends by itself (status 0, as a closed window), the log ends with the window's line for a close
# during an upload, and history.csv has the attempt as stopped.
# usage: e2e_window_signals.sh BUILD_DIR DOWNLOADER STB_SIM
set -u
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
build=$(realpath "$1") downloader=$(realpath "$2") stb_sim=$(realpath "$3")

e2e_begin window
make_current_folder "$work" $((30 * 1024 + 123))   # 31 blocks

for signal in TERM INT HUP; do
    rm -rf "$work/records"
    e2e_start_sim "$stb_sim" box-$signal --box current --baud 115200
    e2e_start_program "$downloader" window-$signal window
    type_app1_word "$build" "$E2E_WINDOW"
    wait_for 60 grep -sqx "3. Start DownLoad" "$work/window-$signal.out" ||
        fail "SIG$signal: the upload did not start: $(cat "$work/window-$signal.out" "$work/window-$signal.err")"
    kill -"$signal" "$E2E_PROGRAM_PID"
    wait "$E2E_PROGRAM_PID"
    status=$?
    forget_started "$E2E_PROGRAM_PID"
    stop_stb_sim
    [ "$status" -eq 0 ] || fail "SIG$signal: the window program ended with $status: $(cat "$work/window-$signal.err")"
    [ "$(tail -n 1 "$work/window-$signal.out")" = "  ERROR: Window closed during the upgrade, stopped !!" ] ||
        fail "SIG$signal: the last line is not the window's for a close: $(tail -n 3 "$work/window-$signal.out")"
    tail -n 1 "$work/records/history.csv" | grep -q ",stopped," ||
        fail "SIG$signal: history.csv does not say stopped: $(cat "$work/records/history.csv" 2>&1)"
    echo "SIG$signal during the upload: the window's close, status 0, recorded as stopped"
done
echo "PASS"
