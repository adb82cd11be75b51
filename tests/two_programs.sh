#!/usr/bin/env bash
# Two programs, one port: a first downloader-legacy upgrades stb-sim's legacy box over its
# pseudo-terminal (normal mode, no keys needed, headless); a second one started on the same port
# while the first holds it cannot open it (its could-not-connect box, and the cause on standard
# error), and the first's upgrade goes through undisturbed.
# usage: two_programs.sh DOWNLOADER_LEGACY STB_SIM
set -u
downloader=$1
stb_sim=$2
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
E2E_WORK=$(mktemp -d)
work=$E2E_WORK

export QT_QPA_PLATFORM=offscreen
"$stb_sim" --box legacy --set oui=001A2B --set model=VLT-2000 --set hardware=1.5 --set software=1.4 \
    --record "$work/heard.bin" >"$work/sim.out" 2>"$work/sim.err" &
E2E_PIDS+=($!)
wait_for 10 test -s "$work/sim.out" || fail "stb-sim printed no device: $(cat "$work/sim.err")"
port=$(head -n 1 "$work/sim.out")

cd "$work"
printf '001A2B\r\nVLT-2000\r\n01.05\r\n01.05\r\n' >install.inc
head -c $((65536 + 300 * 1024 + 7)) /dev/urandom >rom.bin

DOWNLOADER_COM1=$port "$downloader" >first.out 2>first.err &
first=$!
E2E_PIDS+=($first)
# The first has the port once it is polling; the second comes while it is still at work.
wait_for 10 test -s heard.bin || fail "the first program never polled: $(cat first.err)"
DOWNLOADER_COM1=$port "$downloader" >second.out 2>second.err &
second=$!
E2E_PIDS+=($second)

wait_for 20 grep -qx 'message: Error: could not connect.  Check COM port settings' second.err ||
    fail "the second program opened the port: $(cat second.out second.err)"
grep -q "^port: cannot open .*: it is in use by another program.$" second.err ||
    fail "no cause on standard error: $(cat second.err)"
kill "$second" 2>/dev/null   # it waits at its box; nobody is there to answer it headless
echo "the second program could not open $port: $(grep "^port:" second.err)"

wait_for 60 grep -qx 'message: Software Upgrade OK !!!!' first.err ||
    fail "the first upgrade did not go through: $(cat first.out first.err)"
[ "$(tail -n 2 first.out)" = "$(printf 'Software Upgrade OK !!!\nPlease Turn Off and On  !!!')" ] ||
    fail "the first's log: $(cat first.out)"
grep -q 'BAD CRC\|Fail\|lost' first.out && fail "the first's log: $(cat first.out)"
# The box heard only the first program: its polls, "ok", the size, the blocks and the total.
blocks=300
expected=$(( $(stat -c %s heard.bin) ))
[ "$expected" -ge $((blocks * 1025)) ] || fail "the box heard only $expected bytes"
echo "the first program upgraded the box: $(tail -n 1 first.out)"
echo "PASS"
