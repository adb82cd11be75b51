#!/usr/bin/env bash
# End to end: the real downloader, headless, on stb-sim's pseudo-terminal.
#   - its log on standard output is the thirteen start-up lines;
#   - the box hears the poll byte 0x1F about once a second, and nothing else;
#   - a second downloader on the same port cannot open it and says so on standard error.
# usage: e2e_downloader.sh DOWNLOADER STB_SIM
set -u
downloader=$1
stb_sim=$2
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
E2E_WORK=$(mktemp -d)
work=$E2E_WORK

export QT_QPA_PLATFORM=offscreen
"$stb_sim" --box recorder --record "$work/heard.bin" >"$work/sim.out" 2>"$work/sim.err" &
E2E_PIDS+=($!)
wait_for 10 test -s "$work/sim.out" || fail "stb-sim printed no device"
port=$(head -n 1 "$work/sim.out")
echo "stb-sim plays the box on $port"

cd "$work"
DOWNLOADER_COM1=$port "$downloader" >"$work/first.out" 2>"$work/first.err" &
E2E_PIDS+=($!)
first=$!

expected=$(cat <<'LINES'
WARNING !!! --- Check DOWNLOAD ADDRESS
WARNING !!! --- If This is incorrect,Exit the download program NOW!!!
WARNING !!! --- And modify the download address of the  include file(./inc/XXXX.inc).
  
WARNING !!! --- DONOT TURN OFF THE Set-Top Box(QRV) until it is finished!!!!
-------------------------------------------------------------------------
 <<< DIRECTIONS >>> 
 0. First, check Your serial cable and COM1 port.
 1. Now, type the download mode in this box.
    It is not displayed.
 2. Lastly, turn on the Set-Top Box(QRV).
 3. Wait for complete.
-------------------------------------------------------------------------
LINES
)
log_complete() { [ "$(wc -l <"$work/first.out")" -ge 13 ]; }
wait_for 15 log_complete || fail "the log did not come: $(cat "$work/first.out" "$work/first.err")"
[ "$(cat "$work/first.out")" = "$expected" ] || { diff <(echo "$expected") "$work/first.out"; fail "start-up lines differ"; }
echo "the thirteen start-up lines came on standard output"

polls() { [ -f "$work/heard.bin" ] || { echo 0; return; }; od -An -v -tx1 "$work/heard.bin" | tr -s ' \n' '\n\n' | grep -c . ; }
two_polls() { [ "$(polls)" -ge 2 ]; }
wait_for 15 two_polls || fail "the box heard fewer than two polls"
others=$(od -An -v -tx1 "$work/heard.bin" | tr -s ' \n' '\n\n' | grep . | grep -vc '^1f$')
[ "$others" -eq 0 ] || fail "the box heard bytes other than 0x1F"
echo "the box heard $(polls) poll bytes 0x1F and nothing else"
kill -0 "$first" 2>/dev/null || fail "the first downloader ended"

DOWNLOADER_COM1=$port "$downloader" >"$work/second.out" 2>"$work/second.err" &
E2E_PIDS+=($!)
wait_for 15 grep -qx 'message: Error: could not connect.  Check COM port settings' "$work/second.err" ||
    fail "the second downloader did not report the held port: $(cat "$work/second.err")"
echo "a second downloader on the same port could not connect"
echo "PASS"
