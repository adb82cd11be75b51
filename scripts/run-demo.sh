#!/usr/bin/env bash
# The main job, shown: installs what is missing, builds, starts the simulated box (stb-sim) on a
# pseudo-terminal and lets a downloader upgrade it, as an operator would; without a display it uses
# a virtual one (Xvfb).
#   scripts/run-demo.sh [current|legacy]      (default: current, the program downloader)
# current: writes inc/app1.inc and an image, types the word of the application software 1 mode into
#          the window, and answers the closing message box.
# legacy:  writes install.inc and rom.bin; downloader-legacy polls from the start.
# Settings (environment): STB_DEMO_LIMIT seconds to wait for the end (default 180), and those of
# scripts/common.sh.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

generation=${1:-current}
case "$generation" in
    current) program=downloader ;;
    legacy) program=downloader-legacy ;;
    *) echo "usage: $0 [current|legacy]" >&2; exit 2 ;;
esac
limit=${STB_DEMO_LIMIT:-180}

install_packages "${STB_DEMO_PACKAGES[@]}"
build_project

bin_program="$STB_BUILD_DIR/apps/$program"
bin_sim="$STB_BUILD_DIR/sim/stb-sim"
work=$(mktemp -d /tmp/stb-demo.XXXXXX)
trap stop_started EXIT

# A display: the user's, or a virtual one.
if [ -z "${DISPLAY:-}" ]; then
    start_virtual_display "$work/xvfb.log" || { echo "no virtual display could be started" >&2; exit 1; }
    say "No display: started a virtual one (Xvfb $DISPLAY)"
fi

# The operator's folder and the box that fits it.
say "Preparing $work as the operator's folder"
if [ "$generation" = current ]; then
    make_current_folder "$work" $((200 * 1024 + 123))
    box=(--box current)
    echo "inc/app1.inc and image.bin ($(stat -c %s "$work/image.bin") bytes)"
else
    make_legacy_folder "$work" $((65536 + 120 * 1024 + 7))
    box=("${LEGACY_BOX[@]}" --set software=1.4)
    echo "install.inc and rom.bin ($(stat -c %s "$work/rom.bin") bytes)"
fi

say "Starting stb-sim with a $generation box"
start_stb_sim "$work/stb-sim.out" "$work/stb-sim.log" \
    "$bin_sim" "${box[@]}" --record "$work/heard.bin" --trace --summary "$work/stb-sim.json" ||
    { cat "$work/stb-sim.log" >&2; echo "stb-sim did not start" >&2; exit 1; }
port=$STB_SIM_PORT
echo "The box is on $port"

say "Starting $program in $work with DOWNLOADER_COM1=$port (its log follows)"
(cd "$work" && DOWNLOADER_COM1=$port exec "$bin_program") > >(tee "$work/$program.log") 2>"$work/$program.err" &
program_pid=$!
STB_PIDS+=("$program_pid")

window=$(find_window "$program_pid") || { cat "$work/$program.err" >&2; echo "the window did not show" >&2; exit 1; }
echo "(the window is up on display $DISPLAY)"

if [ "$generation" = current ]; then
    sleep 1
    echo "(typing the word of the application software 1 mode into the window)"
    type_into_window "$window" "$(hidden_word "$STB_BUILD_DIR" STB_MODE_KEYWORD_3)"
fi

# Follow the upgrade; answer each message box the way an operator reads and closes it.
boxes_seen=0
for ((i = 0; i < limit * 5; i++)); do
    kill -0 "$program_pid" 2>/dev/null || break
    boxes=$(grep -cE "$BOX_LINE" "$work/$program.err" || true)
    if [ "$boxes" -gt "$boxes_seen" ]; then
        boxes_seen=$boxes
        sleep 1
        xdotool key Return
    fi
    sleep 0.2
done
if kill -0 "$program_pid" 2>/dev/null; then
    echo "(still running after $limit s: stopping it)"
fi

say "What happened"
grep -E "$BOX_LINE" "$work/$program.err" | sed 's/^/Message box: /' || true
stop_stb_sim
echo "The PC sent the box $(summary_value "$work/stb-sim.json" from_pc) bytes; the box took" \
    "$(summary_value "$work/stb-sim.json" blocks) blocks."
echo "Last line of the log: $(tail -n 1 "$work/$program.log")"
echo "Everything is kept in $work: $program.log, $program.err, stb-sim.log (the line's traffic), stb-sim.json."
