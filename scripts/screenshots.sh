#!/usr/bin/env bash
# Pictures of both programs' windows for the README, taken on a virtual display (Xvfb, with the
# openbox window manager for the title bar) against stb-sim, at four moments each: waiting for
# the box, in the middle of the transfer, the success box, and a refusal (the scenario is
# scripts/screenshot_scenario.sh). They go to docs/images/ as PNG.
#   scripts/screenshots.sh
# Installs what is missing (also imagemagick, x11-utils and openbox) and builds first, as the demo
# does. Settings (environment): those of scripts/common.sh.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$STB_ROOT/scripts/screenshot_scenario.sh"
SHOT_PREFIX=
install_packages "${STB_DEMO_PACKAGES[@]}" imagemagick x11-utils openbox
build_project

scratch=$(mktemp -d /tmp/stb-shots.XXXXXX)
cleanup() {
    stop_started
    rm -rf "$scratch"
}
trap cleanup EXIT

start_virtual_display "$scratch/xvfb.log"
# openbox draws minimise and maximise buttons whatever a window asks for; the window asks for
# neither (its Motif hints), as most desktops show it, so the title bar here has the close button only.
sed 's|<titleLayout>.*</titleLayout>|<titleLayout>NLC</titleLayout>|' /etc/xdg/openbox/rc.xml >"$scratch/rc.xml"
openbox --config-file "$scratch/rc.xml" >"$scratch/openbox.log" 2>&1 &
STB_PIDS+=($!)
sleep 1
export QT_QPA_PLATFORM=xcb

# The transfer is taken as any other moment.
snap_transfer() { snap "$@"; }

# One run of a program against a box: its folder, stb-sim, the program and its window.
#   run NAME PROGRAM [stb-sim arguments...]   (the folder is $scratch/NAME, prepared by the caller)
run() {
    local name=$1 program=$2
    shift 2
    start_stb_sim "$scratch/$name/sim.out" "$scratch/$name/sim.err" "$STB_BUILD_DIR/sim/stb-sim" \
        --baud 115200 --record "$scratch/$name/heard.bin" "$@" || { cat "$scratch/$name/sim.err"; exit 1; }
    (cd "$scratch/$name" && DOWNLOADER_COM1=$STB_SIM_PORT exec "$STB_BUILD_DIR/apps/$program") \
        >"$scratch/$name/log.out" 2>"$scratch/$name/log.err" &
    RUN_PID=$!
    STB_PIDS+=("$RUN_PID")
    RUN_WINDOW=$(find_window "$RUN_PID") || { cat "$scratch/$name/log.err"; exit 1; }
}
finish() {
    xdotool key Return
    program_ended() { ! kill -0 "$RUN_PID" 2>/dev/null; }
    wait_for 10 program_ended || true
    stop_stb_sim
}

play_screenshot_scenario "$STB_BUILD_DIR" ""
