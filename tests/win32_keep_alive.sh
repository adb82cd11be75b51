#!/usr/bin/env bash
# The Windows downloader stays alive while it waits on a silent box: the desktop's "are you alive"
# (WM_NULL by SendMessageTimeout with SMTO_ABORTIFHUNG, from another Windows program, once a second
# for 20 seconds) is answered each time within its second, so the window is never marked "Not
# Responding". The box is stb-sim's current-generation box on a pseudo-terminal that Wine shows as
# COM1; it takes the image and then falls silent, so that the downloader waits for its download
# report (up to 30 seconds) with the window in the wait. Afterwards the wait ends as usual: the
# failure box, answered, and the program ends.
# usage: win32_keep_alive.sh WINE_ENV_SCRIPT PREFIX BUILD_DIR DOWNLOADER_EXE PING_EXE STB_SIM
set -u
wine_script=$1 prefix=$2 build=$(realpath "$3") downloader=$(realpath "$4") ping=$(realpath "$5") stb_sim=$6
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../scripts/common.sh"
# shellcheck source=../scripts/wine-env.sh
source "$wine_script"

if [ ! -x "$stb_sim" ]; then
    echo "stb-sim of a Linux build is needed at $stb_sim (build the default preset's stb-sim)"
    exit 77
fi

pids=()
work=$(mktemp -d)
finish() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# A record of the program without the line ends of Windows text (CR LF).
has_line() { tr -d '\r' <"$2" | grep -qxF -- "$1"; }
has_text() { tr -d '\r' <"$2" | grep -qF -- "$1"; }
wait_for() {
    local limit=$1; shift
    for ((i = 0; i < limit * 10; i++)); do "$@" && return 0; sleep 0.1; done
    return 1
}

start_virtual_display || fail "no virtual display"
pids+=("$STB_XVFB_PID")

mkdir -p "$work/inc"
printf '%s\r\n' 001B2C 01.02 01.00 01.00 02.00 01.00 01.00 05119 --- image.bin 3 0x80010000 >"$work/inc/app1.inc"
head -c $((30 * 1024 + 123)) /dev/urandom >"$work/image.bin"

start_stb_sim "$stb_sim" "$work/sim.out" "$work/sim.err" --box current --set silent-from=download-report ||
    fail "stb-sim did not start: $(cat "$work/sim.err")"
pids+=("$STB_SIM_PID")
wine_env_point_com1 "$prefix" "$STB_SIM_PORT" || fail "COM1 could not be pointed at $STB_SIM_PORT"

caption="::::: Veltora STB  Serial DownLoader v3.3 :::::"
(cd "$work" && exec wine "$downloader") >"$work/downloader.out" 2>"$work/downloader.err" &
program=$!
pids+=("$program")
window=""
for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name "Serial DownLoader" 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || fail "the window did not show: $(cat "$work/downloader.err")"

word=$(hidden_word "$build" STB_MODE_KEYWORD_3)
[ ${#word} -eq 6 ] || fail "the build has no word for the application software 1 mode"
type_into_window "$window" "$word"
wait_for 60 has_line "3. Start DownLoad" "$work/downloader.out" ||
    fail "the upload did not start: $(cat "$work/downloader.out" "$work/downloader.err")"
# The blocks take a moment; then the box is silent and the downloader waits for its report.
sleep 2
echo "the downloader waits on the silent box; pinging its window for 20 seconds"

wine "$ping" "$caption" 20 >"$work/ping.out" 2>&1
status=$?
cat "$work/ping.out"
[ $status -eq 0 ] || fail "the window did not answer every ping within a second"
[ "$(grep -c 'answered in' "$work/ping.out")" -eq 20 ] || fail "not every ping was made"
# The pings fell inside the wait: it has not ended yet.
! has_text "ERROR: No answer" "$work/downloader.out" || fail "the wait ended before the pings did"
[ ! -s "$work/downloader.err" ] || fail "a box showed during the wait: $(cat "$work/downloader.err")"

# The wait ends as usual, with the failure box; answered, the program ends.
wait_for 30 has_line "message: Software Upgrade Fail !!!" "$work/downloader.err" ||
    fail "no failure box after the wait: $(cat "$work/downloader.out" "$work/downloader.err")"
has_line "  ERROR: No answer from the Set-Top Box !!" "$work/downloader.out" || fail "the log has no 'No answer' line"
sleep 0.5
xdotool key Return
program_ended() { ! kill -0 "$program" 2>/dev/null; }
wait_for 15 program_ended || fail "the program did not end after its box was answered"
echo "the window answered every ping during the wait; the wait then ended with its box"
