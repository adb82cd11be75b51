#!/usr/bin/env bash
# The command line of downloader.exe under Wine, as a technician meets it on Windows:
#   - --version, --list-ports (COM5 among the ports) and an error on the standard output or error
#     the program was started with, with their statuses;
#   - an error with nowhere to write it: in a box, status 2 once it is answered;
#   - started without a folder where no include files are (the Start menu's way): the folder
#     picker, nothing else once it is cancelled, and a whole upgrade in the folder chosen in it;
#   - started elsewhere with --port COM5 (COM5 linked to stb-sim, COM1 and DOWNLOADER_COM1 to
#     nothing) and the operator's folder (a name outside ASCII) given: a whole upgrade, typed.
# usage: win32_command_line.sh WINE_ENV_SCRIPT PREFIX BUILD_DIR DOWNLOADER_EXE STB_SIM
set -u
source "$(dirname "${BASH_SOURCE[0]}")/win32_e2e_lib.sh"
build=$(realpath "$3") downloader=$(realpath "$4")
w32_begin "$1" "$2" "$5"
work=$W32_WORK
# Arguments outside ASCII reach Wine's programs through a UTF-8 locale.
export LANG=C.UTF-8
wine_env_point_com "$W32_PREFIX" 5 "$W32_PREFIX/com5" || fail "COM5 could not be pointed at $W32_PREFIX/com5"
ln -sfn "$work/no-such-device" "$W32_PREFIX/com1"
mkdir -p "$work/elsewhere"

# run NAME ARGUMENTS...: downloader.exe started elsewhere, to its end; its status in status.
run() {
    local name=$1
    shift
    (cd "$work/elsewhere" && timeout 60 wine "$downloader" "$@") >"$work/$name.out" 2>"$work/$name.err" </dev/null
    status=$?
}
text() { tr -d '\r' <"$work/$1"; }

# ---- What ends at once, where the program was started with somewhere to write it.
run version --version
[ $status -eq 0 ] && [ "$(text version.out)" = "downloader 3.3" ] ||
    fail "--version: status $status, $(cat "$work/version.out" "$work/version.err")"
run ports --list-ports
[ $status -eq 0 ] && text ports.out | grep -qx 'COM5\( .*\)\?' ||
    fail "--list-ports: status $status, no COM5: $(cat "$work/ports.out" "$work/ports.err")"
run error --port
[ $status -eq 2 ] && [ "$(text error.err | head -n 1)" = "downloader: --port needs a port" ] &&
    [ "$(text error.err | sed -n 2p)" = "Usage: downloader [--port PORT] [FOLDER]" ] ||
    fail "--port without a port: status $status, $(cat "$work/error.err")"
echo "--version, --list-ports ($(text ports.out | paste -sd ';')) and an error said on the program's output"

# ---- An error with nowhere to write it (a program started from Explorer): a box.
(cd "$work/elsewhere" && exec wine "$downloader" --bogus) >"$work/box.out" 2>&- </dev/null &
W32_PROGRAM=$!
STB_PIDS+=("$W32_PROGRAM")
box=$(w32_window "$W32_PROGRAM" '^downloader$') || fail "no box for the error"
sleep 0.5
xdotool windowfocus --sync "$box" 2>/dev/null || true
xdotool key Return
wait "$W32_PROGRAM"
status=$?
forget_started "$W32_PROGRAM"
[ $status -eq 2 ] || fail "the error's box was answered: status $status, not 2"
[ ! -s "$work/box.out" ] || fail "the error also went elsewhere: $(cat "$work/box.out")"
echo "with nowhere to write it, the error showed in a box; status 2"

# ---- Started without a folder where no include files are: the folder picker; cancelled, the
# ---- program ends without a window.
(cd "$work/elsewhere" && exec wine "$downloader") >"$work/picker.out" 2>"$work/picker.err" </dev/null &
W32_PROGRAM=$!
STB_PIDS+=("$W32_PROGRAM")
picker=$(w32_window "$W32_PROGRAM" '^downloader: choose the folder with the include files') ||
    fail "no folder picker: $(cat "$work/picker.out" "$work/picker.err")"
sleep 0.5
xdotool windowfocus --sync "$picker" 2>/dev/null || true
xdotool key Escape
program_ended() { ! kill -0 "$W32_PROGRAM" 2>/dev/null; }
wait_for 15 program_ended || fail "the program did not end when its folder picker was cancelled"
wait "$W32_PROGRAM"
status=$?
forget_started "$W32_PROGRAM"
[ $status -eq 0 ] && [ ! -s "$work/picker.out" ] ||
    fail "after the cancelled picker: status $status, $(cat "$work/picker.out" "$work/picker.err")"
echo "started where no include files are, it asked for the folder; cancelled, it ended"

# ---- A whole upgrade on --port COM5 in the folder given.
w32_app1_files
folder="$work/Bänk 한국"
mkdir -p "$folder"
mv "$work/inc" "$work/image.bin" "$folder/"
start_stb_sim "$work/sim.out" "$work/sim.err" "$W32_STB_SIM" --box current --record "$work/heard.bin" ||
    fail "stb-sim did not start: $(cat "$work/sim.err")"
ln -sfn "$STB_SIM_PORT" "$W32_PREFIX/com5"
(cd "$work/elsewhere" && DOWNLOADER_COM1=COM1 exec wine "$downloader" --port COM5 "$(winepath -w "$folder")") \
    >"$work/downloader.out" 2>"$work/downloader.err" </dev/null &
W32_PROGRAM=$!
STB_PIDS+=("$W32_PROGRAM")
W32_WINDOW=$(w32_window "$W32_PROGRAM" "Serial DownLoader") ||
    fail "the window did not show: $(cat "$work/downloader.out" "$work/downloader.err")"
e2e_app1_word "$build"
type_into_window "$W32_WINDOW" "$word"
w32_answer_box_and_end downloader "Congraturation! Software Upgrade OK !!!!" 90
w32_same_log downloader "$(downloader_app1_upgrade_log)"
{
    printf '\x1fAPPL1ok\x00\x00\x01\x80\x1f\x00'
    image_on_the_line "$folder/image.bin" 0
    printf '\x1f\x1f\x1f\x01\x0005119\x1f'
} >"$work/expected.bin"
ends_with "$work/heard.bin" "$work/expected.bin" || fail "the box heard something else than the upgrade"
echo "started elsewhere with --port COM5 and the folder '$(basename "$folder")', downloader.exe upgraded the box"
stop_stb_sim

# ---- The Start menu's way: started where no include files are, the folder chosen in the picker
# ---- (its path typed into it), then a whole upgrade there.
picked="$work/picked"
cp -r "$folder" "$picked"
start_stb_sim "$work/sim2.out" "$work/sim2.err" "$W32_STB_SIM" --box current ||
    fail "stb-sim did not start: $(cat "$work/sim2.err")"
ln -sfn "$STB_SIM_PORT" "$W32_PREFIX/com5"
(cd "$work/elsewhere" && exec wine "$downloader" --port COM5) >"$work/picked.out" 2>"$work/picked.err" </dev/null &
W32_PROGRAM=$!
STB_PIDS+=("$W32_PROGRAM")
picker=$(w32_window "$W32_PROGRAM" '^downloader: choose the folder') || fail "no folder picker"
sleep 0.5
xdotool windowfocus --sync "$picker" 2>/dev/null || true
xdotool type --delay 20 "$(winepath -w "$picked")"
xdotool key Return
W32_WINDOW=$(w32_window "$W32_PROGRAM" "Serial DownLoader") ||
    fail "no window after the folder was chosen: $(cat "$work/picked.out" "$work/picked.err")"
type_into_window "$W32_WINDOW" "$word"
w32_answer_box_and_end picked "Congraturation! Software Upgrade OK !!!!" 90
w32_same_log picked "$(downloader_app1_upgrade_log)"
echo "with the folder chosen in the picker, downloader.exe upgraded the box"
echo "PASS"
