#!/usr/bin/env bash
# Pictures of both Windows programs' windows for the README, taken under Wine on a virtual display
# (Xvfb) against stb-sim of the Linux build, at four moments each: waiting for the box, in the
# middle of the transfer, the success box, and a refusal (the scenario is
# scripts/screenshot_scenario.sh). They go to docs/images/ as windows-*.png.
#   scripts/screenshots-windows.sh
# Installs what is missing (also imagemagick, x11-utils and Wine's own fonts), builds stb-sim with
# the "default" preset and the programs with the "windows" one. Settings (environment): those of
# scripts/common.sh, and STB_WINDOWS_BUILD_DIR, the Windows build folder (default: build/windows).
#
# The pictures use a Wine prefix of their own (in the Windows build folder), in which Wine draws the
# windows' frames itself, as Windows does, and has its own fonts (Tahoma for the dialog font, Marlett
# for the title bar's buttons) where Windows has them; no window manager runs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$STB_ROOT/scripts/wine-env.sh"
source "$STB_ROOT/scripts/screenshot_scenario.sh"
SHOT_PREFIX=windows-
windows_build=${STB_WINDOWS_BUILD_DIR:-$STB_ROOT/build/windows}

install_packages "${STB_DEMO_PACKAGES[@]}" "${STB_TEST_PACKAGES[@]}" imagemagick x11-utils fonts-wine fonts-liberation
say "Building stb-sim in $STB_BUILD_DIR and the Windows programs in $windows_build"
cmake --preset default -S "$STB_ROOT" -B "$STB_BUILD_DIR" >/dev/null
cmake --build "$STB_BUILD_DIR" --parallel "$STB_JOBS" --target stb-sim
cmake --preset windows -S "$STB_ROOT" -B "$windows_build" >/dev/null
cmake --build "$windows_build" --parallel "$STB_JOBS" --target downloader downloader-legacy

prefix=$windows_build/wine-shots
scratch=$(mktemp -d /tmp/stb-shots-windows.XXXXXX)
cleanup() {
    wine_env_stop "$prefix" || true
    stop_started
    rm -rf "$scratch"
}
trap cleanup EXIT

# Wine's desktop lives on the display of its server's first program: the server is started afresh
# on this script's display.
start_virtual_display "$scratch/xvfb.log"
wine_env_stop "$prefix" || true
[ -f "$prefix/system.reg" ] || say "Making the Wine prefix $prefix (once)"
wine_env_start "$prefix" || { echo "Wine did not start in $prefix" >&2; exit 1; }
# Frames drawn by Wine, not by a window manager.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f </dev/null >/dev/null 2>&1
# Debian's Wine does not find the fonts of fonts-wine by itself; in the prefix's Fonts folder it does.
cp -u /usr/share/wine/fonts/*.ttf "$prefix/drive_c/windows/Fonts/"
# Both take effect for the programs of a server started afresh.
wine_env_stop "$prefix" || true
wine_env_start "$prefix" || { echo "Wine did not start in $prefix" >&2; exit 1; }

# The transfer: in the middle of the copy animation: pictures are taken until one shows the flying sheet
# (its outline colour, RGB 90 90 110, is nowhere else in the window), for three seconds at most.
snap_transfer() {
    local i sheet
    for ((i = 0; i < 15; i++)); do
        snap_window "$1" "$scratch/flight.png"
        sheet=$(convert "$scratch/flight.png" -fill black +opaque 'rgb(90,90,110)' -fill white -opaque 'rgb(90,90,110)' \
            -format '%[fx:round(mean*w*h)]' info:)
        [ "$sheet" -lt 40 ] || break
        sleep 0.2
    done
    mv "$scratch/flight.png" "$SHOTS_DIR/$SHOT_PREFIX$2.png"
    echo "  $SHOT_PREFIX$2.png"
}

# One run of a program against a box: its folder, stb-sim (COM1 aimed at it), the program under
# Wine and its window.
#   run NAME PROGRAM [stb-sim arguments...]   (the folder is $scratch/NAME, prepared by the caller)
run() {
    local name=$1 program=$2
    shift 2
    start_stb_sim "$scratch/$name/sim.out" "$scratch/$name/sim.err" "$STB_BUILD_DIR/sim/stb-sim" \
        --baud 115200 --record "$scratch/$name/heard.bin" "$@" || { cat "$scratch/$name/sim.err"; exit 1; }
    wine_env_aim_com1 "$prefix" "$STB_SIM_PORT"
    (cd "$scratch/$name" && exec wine "$windows_build/apps/$program.exe") \
        >"$scratch/$name/log.out" 2>"$scratch/$name/log.err" &
    RUN_PID=$!
    STB_PIDS+=("$RUN_PID")
    # The window belongs to a Wine process, not to the one started here.
    RUN_WINDOW=$(find_window "" 30) || { cat "$scratch/$name/log.err"; exit 1; }
}
# Answers the box with Return and waits for the program to end.
finish() {
    sleep 0.5  # the box has the keyboard
    xdotool key Return
    program_ended() { ! kill -0 "$RUN_PID" 2>/dev/null; }
    wait_for 15 program_ended || true
    forget_started "$RUN_PID"
    stop_stb_sim
}

play_screenshot_scenario "$windows_build" .exe
