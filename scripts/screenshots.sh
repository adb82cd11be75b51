#!/usr/bin/env bash
# Pictures of both programs' windows for the README, taken on a virtual display (Xvfb, with the
# openbox window manager for the title bar) against stb-sim, at four moments each: waiting for
# the box, in the middle of the transfer, the success box, and a refusal. They go to docs/ as PNG.
#   scripts/screenshots.sh
# Installs what is missing (also imagemagick, x11-utils and openbox) and builds first, as the demo
# does. Settings (environment): those of scripts/common.sh.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
STB_PACKAGES+=(imagemagick x11-utils openbox)

install_packages
build_project

docs=$STB_ROOT/docs
mkdir -p "$docs"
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

# Saves the window (its frame and a box over it included) as docs/NAME.png.
#   snap WINDOW NAME
snap() {
    snap_window "$1" "$docs/$2.png"
    echo "  $2.png"
}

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

say "downloader"
for name in current-ok current-refused; do make_current_folder "$scratch/$name" $((160 * 1024 + 123)); done
word=$(hidden_word "$STB_BUILD_DIR" STB_MODE_KEYWORD_3)
# The box is switched on 8 s after stb-sim starts, and writes its flash slowly enough to watch.
run current-ok downloader --box current --set power-on-ms=8000 --set mark-ms=120
type_into_window "$RUN_WINDOW" "$word"
snap "$RUN_WINDOW" downloader-1-waiting
grown_past "$scratch/current-ok/heard.bin" $((75 * 1025))
snap "$RUN_WINDOW" downloader-2-transfer
box_shown "$scratch/current-ok/log.err"
snap "$RUN_WINDOW" downloader-3-success
finish
# A box of another model.
run current-refused downloader --box current --set model=1.3
type_into_window "$RUN_WINDOW" "$word"
box_shown "$scratch/current-refused/log.err"
snap "$RUN_WINDOW" downloader-4-refusal
finish

say "downloader-legacy"
for name in legacy-ok legacy-refused; do make_legacy_folder "$scratch/$name" $((65536 + 120 * 1024 + 7)); done
run legacy-ok downloader-legacy "${LEGACY_BOX[@]}" --set software=1.4 --set power-on-ms=4000
snap "$RUN_WINDOW" legacy-1-waiting
grown_past "$scratch/legacy-ok/heard.bin" $((60 * 1025))
snap "$RUN_WINDOW" legacy-2-transfer
box_shown "$scratch/legacy-ok/log.err"
snap "$RUN_WINDOW" legacy-3-success
finish
# A box whose software is newer than the image.
run legacy-refused downloader-legacy "${LEGACY_BOX[@]}" --set software=1.9
box_shown "$scratch/legacy-refused/log.err"
snap "$RUN_WINDOW" legacy-4-refusal
finish

say "Pictures in $docs"
