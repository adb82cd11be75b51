#!/usr/bin/env bash
# End to end: the real downloader-legacy, headless, upgrades stb-sim's legacy box over its
# pseudo-terminal in normal mode: install.inc and rom.bin in the working folder, the log on
# standard output to "Please Turn Off and On  !!!", and the success box on standard error.
# usage: legacy_e2e.sh DOWNLOADER_LEGACY STB_SIM
set -u
downloader=$1
stb_sim=$2
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
E2E_WORK=$(mktemp -d)
work=$E2E_WORK

export QT_QPA_PLATFORM=offscreen
"$stb_sim" --box legacy --set oui=001A2B --set model=VLT-2000 --set hardware=1.5 --set software=1.4 \
    >"$work/sim.out" 2>"$work/sim.err" &
E2E_PIDS+=($!)
wait_for 10 test -s "$work/sim.out" || fail "stb-sim printed no device: $(cat "$work/sim.err")"
port=$(head -n 1 "$work/sim.out")
echo "stb-sim plays a legacy box on $port"

cd "$work"
printf '001A2B\r\nVLT-2000\r\n01.05\r\n01.05\r\n' >install.inc
head -c $((65536 + 40 * 1024 + 7)) /dev/urandom >rom.bin   # 41 blocks after the first 64 KiB

DOWNLOADER_COM1=$port "$downloader" >"$work/log.out" 2>"$work/log.err" &
E2E_PIDS+=($!)

expected=$(cat <<'LINES'
1. Check Machine
  - Pass OUI
  - Model : VLT-2000
  - Hardware version 1.05
  - Software version 1.04
  - This STB software version is low
  - Version 1.05 Upgrade
2. Start Software Upgrade
3. Start DownLoad
4. DownLoad OK
5. Ram Image CRC OK
6. Flash Image CRC OK
---------------------------------------
Software Upgrade OK !!!
Please Turn Off and On  !!!
LINES
)
wait_for 60 grep -qx 'message: Software Upgrade OK !!!!' "$work/log.err" ||
    fail "no success box: $(cat "$work/log.out" "$work/log.err")"
[ "$(cat "$work/log.out")" = "$expected" ] || { diff <(echo "$expected") "$work/log.out"; fail "the log differs"; }
echo "downloader-legacy upgraded the box: $(tail -n 1 "$work/log.out")"
echo "PASS"
