#!/usr/bin/env bash
# The main job, shown: installs what is missing, builds, starts the simulated box (stb-sim) on a
# pseudo-terminal and runs a downloader against it; without a display it uses a virtual one (Xvfb).
#   scripts/run-demo.sh [current|legacy]      (default: current, the program downloader)
# Settings (environment): STB_DEMO_SECONDS how long to let it run (default 6), and those of
# scripts/common.sh.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

generation=${1:-current}
case "$generation" in
    current) program=downloader ;;
    legacy) program=downloader-legacy ;;
    *) echo "usage: $0 [current|legacy]" >&2; exit 2 ;;
esac
seconds=${STB_DEMO_SECONDS:-6}

install_packages
build_project

bin_program="$STB_BUILD_DIR/apps/$program"
bin_sim="$STB_BUILD_DIR/sim/stb-sim"
work=$(mktemp -d /tmp/stb-demo.XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT

# A display: the user's, or a virtual one.
if [ -z "${DISPLAY:-}" ]; then
    for n in $(seq 90 120); do [ -e "/tmp/.X11-unix/X$n" ] || break; done
    say "No display: starting a virtual one (Xvfb :$n)"
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
fi

# The box: the model of this generation once stb-sim has it, else one that only listens.
box=$generation
"$bin_sim" --list | grep -q "^  $box " || box=recorder
say "Starting stb-sim with the $box box"
"$bin_sim" --box "$box" --record "$work/heard.bin" --trace >"$work/stb-sim.out" 2>"$work/stb-sim.log" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/stb-sim.out" ] && break; sleep 0.1; done
port=$(head -n 1 "$work/stb-sim.out")
[ -n "$port" ] || { cat "$work/stb-sim.log" >&2; echo "stb-sim did not start" >&2; exit 1; }
echo "The box is on $port"

say "Starting $program with DOWNLOADER_COM1=$port (its log follows)"
(cd "$work" && DOWNLOADER_COM1=$port exec "$bin_program") > >(tee "$work/$program.log") 2>"$work/$program.err" &
pids+=($!)

window=""
for _ in $(seq 50); do
    window=$(xdotool search --onlyvisible --name "Serial DownLoader" 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] && echo "(the window is up on display $DISPLAY)"

# Later: choose the mode by typing its word into the window, e.g.
#   xdotool type --window "$window" "$word"
# and let the upgrade run to its end.
sleep "$seconds"

say "What happened in ${seconds} s"
echo "Lines in the log: $(wc -l <"$work/$program.log")"
echo "Message boxes: $(cat "$work/$program.err" | grep -cE '^(message|error|question|information): ' || true)"
grep -E '^(message|error|question|information): ' "$work/$program.err" || true
heard=$(od -An -v -tx1 "$work/heard.bin" 2>/dev/null | tr -s ' \n' '\n\n' | grep -c . || true)
polls=$(od -An -v -tx1 "$work/heard.bin" 2>/dev/null | tr -s ' \n' '\n\n' | grep -c '^1f$' || true)
echo "The box heard $heard bytes from the PC, $polls of them the poll byte 0x1F."
echo "Everything is kept in $work (log, stb-sim trace)."
