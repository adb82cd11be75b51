#!/usr/bin/env bash
# The rack (--rack FILE) against several stb-sim boxes, without any display: each position its own
# program, so a hung port and a crash at one position never stop another. Checked, with standard
# output not a terminal (a line per change): two boxes upgraded, one refused, one port where no box
# ever answers, one program crashed in the middle of its upload; Ctrl-C then stops the waiting position, the totals follow and the status is the first
# position's in the file that did not succeed; each attempt is in the record. On a terminal: the
# screen's rows redrawn in place, and a headless run's progress line. --loop: a position goes on
# with the next box.
# usage: e2e_rack.sh BUILD_DIR DOWNLOADER STB_SIM
set -u
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
build=$(realpath "$1") downloader=$(realpath "$2") stb_sim=$(realpath "$3")

e2e_begin
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
e2e_app1_word "$build"

sims=0
sim() {
    sims=$((sims + 1))
    e2e_start_sim "$stb_sim" box$sims "$@"
}
# Waits until the rack's output (NAME.out) holds a line matching the pattern.
#   rack_says NAME PATTERN [SECONDS]
rack_says() {
    wait_for "${3:-60}" grep -qE -- "$2" "$work/$1.out" || fail "the rack never said '$2': $(cat "$work/$1.out" "$work/$1.err")"
}

# ---- Five positions: upgraded, refused, a port where nothing answers, a crash, upgraded. The box of
# the crash answers each block after 50 ms, so that its upload lasts long enough to be caught.
for i in 1 2 3 4 5; do make_current_folder "$work/box$i" $((30 * 1024 + 123)); done
head -c $((200 * 1024)) /dev/urandom >"$work/box4/image.bin"   # long enough to be caught sending
sim --box current
port1=$STB_SIM_PORT
sim --box current --set model=1.3
port2=$STB_SIM_PORT
sim --box recorder
port3=$STB_SIM_PORT
sim --box current --set reply-ms=50
port4=$STB_SIM_PORT
sim --box current
port5=$STB_SIM_PORT
cat >"$work/rack.txt" <<RACK
# the left rack
box1 $port1
box2 $port2

box3 $port3
   # box3 has no box at all
box4 $port4
box5 $port5
RACK
(cd "$work" && exec "$downloader" --rack rack.txt <<<"$word") >"$work/rack.out" 2>"$work/rack.err" &
rack=$!
STB_PIDS+=("$rack")
rack_says rack "^box4 $port4: sending"
# The position's own program dies as a crash would end it.
crashed=$(pgrep -f -- "--port $port4 --") || fail "no program for box4"
kill -SEGV "$crashed"
rack_says rack "^box1 $port1: done, model 1.2 \(status 0: Please Turn Off and On the STB set !!!\)$"
rack_says rack "^box2 $port2: refused, model 1.3 \(status 1: "
rack_says rack "^box4 $port4: failed, model 1.2 \(status 3: the program crashed \(signal 11"
rack_says rack "^box5 $port5: done, model 1.2 \(status 0: " 90
kill -0 "$rack" 2>/dev/null || fail "the rack ended while box3 still waited: $(cat "$work/rack.out")"
grep -qx "box3 $port3: waiting for a box" "$work/rack.out" || fail "box3 is not waiting: $(cat "$work/rack.out")"
# A stop (SIGTERM, as Ctrl-C; a job in the background of a script ignores SIGINT): the waiting
# position stops as a closed window would; then the totals.
kill -TERM "$rack"
wait_for 30 eval '! kill -0 "$rack" 2>/dev/null' || fail "the rack did not end after Ctrl-C"
wait "$rack"
status=$?
forget_started "$rack"
[ "$status" -eq 1 ] || fail "the rack ended with $status, not 1 (box2's refusal): $(cat "$work/rack.out" "$work/rack.err")"
grep -qx "box3 $port3: stopped" "$work/rack.out" || fail "box3 did not stop: $(cat "$work/rack.out")"
[ "$(tail -n 1 "$work/rack.out")" = "5 positions: 0 busy, 0 waiting; boxes 2 done, 2 failed" ] ||
    fail "the totals: $(tail -n 1 "$work/rack.out")"
! grep -qF -- "$word" "$work/rack.out" "$work/rack.err" || fail "the word showed"
# A line per change, never the screen's codes.
! grep -q $'\x1b' "$work/rack.out" || fail "the screen's codes in a file"
history=$work/records/history.csv
[ "$(grep -c ',success,' "$history")" -eq 2 ] && [ "$(grep -c ',refused,' "$history")" -eq 1 ] ||
    fail "the record's history: $(cat "$history")"
for p in "$port1" "$port2" "$port5"; do grep -qF ",$p," "$history" || fail "no history line of $p"; done
stop_started
STB_PIDS=()
echo "a rack of five: two upgraded, one refused, a hung port and a crash held no other; a stop, the totals, status 1"

# ---- On a terminal: the rows redrawn in place, coloured, ending with the totals; status 0.
sim --box current
printf 'box1 %s\n' "$STB_SIM_PORT" >"$work/one.txt"
printf '%s\n' "$word" >"$work/word"
chmod 600 "$work/word"
COLUMNS=150 script -qfec "cd '$work' && '$downloader' --rack one.txt <'$work/word'" "$work/tty.out" >/dev/null
status=$?
[ "$status" -eq 0 ] || fail "the rack on a terminal ended with $status: $(cat "$work/tty.out")"
grep -q $'\x1b\\[32mdone' "$work/tty.out" || fail "no green 'done' on the screen: $(cat -v "$work/tty.out")"
grep -q $'\x1b\\[[0-9]*A' "$work/tty.out" || fail "the screen was not redrawn in place: $(cat -v "$work/tty.out")"
grep -q "1 position: 0 busy, 0 waiting; boxes .*1 done" "$work/tty.out" || fail "no totals: $(cat -v "$work/tty.out")"
stop_stb_sim
echo "on a terminal: the screen redrawn in place, coloured, with its totals"

# ---- A headless run with standard error on a terminal: its progress line (a box that answers each
# block after 5 ms, so that the blocks take about a second).
sim --box current --set reply-ms=5
make_current_folder "$work/progress" $((200 * 1024))
script -qfec "cd '$work/progress' && '$downloader' --headless --port '$STB_SIM_PORT' <'$work/word' >/dev/null" \
    "$work/progress.out" >/dev/null
status=$?
stop_stb_sim
[ "$status" -eq 0 ] || fail "the headless run ended with $status: $(cat -v "$work/progress.out")"
grep -q $'\r[0-9]* of 204800 bytes  [0-9]* %  [0-9.]* KiB/s  [0-9]*:[0-9]* left' "$work/progress.out" ||
    fail "no progress line: $(cat -v "$work/progress.out")"
echo "headless on a terminal: the progress line"

# ---- --loop: the position goes on with the next box (stb-sim's box answers again once idle).
sim --box current
printf 'box1 %s\n' "$STB_SIM_PORT" >"$work/loop.txt"
(cd "$work" && exec "$downloader" --rack loop.txt --loop <"$work/word") >"$work/loop.out" 2>"$work/loop.err" &
rack=$!
STB_PIDS+=("$rack")
rack_says loop "^box1 $STB_SIM_PORT: done, model 1.2 \(status 0: .*\); boxes 2 done, 0 failed$" 120
kill -TERM "$rack"
wait_for 30 eval '! kill -0 "$rack" 2>/dev/null' || fail "the looping rack did not end after Ctrl-C"
wait "$rack"
status=$?
forget_started "$rack"
[ "$status" -eq 0 ] || fail "the looping rack ended with $status: $(cat "$work/loop.out" "$work/loop.err")"
echo "--loop: two boxes one after the other on one position, then a stop: status 0"
