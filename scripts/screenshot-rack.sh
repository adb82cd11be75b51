#!/usr/bin/env bash
# The picture of the rack's screen for the README (docs/images/rack.png): downloader --rack with
# eight positions, each its own stb-sim at 115200 baud, in a terminal of 150 columns (tmux), taken
# a few seconds in: boxes sending, one refused, one failed, one done, a port where no box answers.
# The terminal's text is drawn as a picture by scripts/terminal_svg.py and rsvg-convert.
#   scripts/screenshot-rack.sh
# Installs what is missing (also tmux) and builds first, as the demo does. Settings (environment):
# those of scripts/common.sh.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
STB_PACKAGES+=(tmux)

install_packages
build_project

scratch=$(mktemp -d /tmp/stb-rack-shot.XXXXXX)
session=stb-rack-$$
cleanup() {
    tmux kill-session -t "$session" 2>/dev/null || true
    stop_started
    rm -rf "$scratch"
}
trap cleanup EXIT
export DOWNLOADER_RECORD_DIR=$scratch/records
word=$(hidden_word "$STB_BUILD_DIR" STB_MODE_KEYWORD_3)
stb_sim=$STB_BUILD_DIR/sim/stb-sim

# Each position: its folder's image size in KiB, and its box.
positions=(
    "1024|--box current --baud 115200"
    "1024|--box current --baud 115200"
    "31|--box current --baud 115200"
    "1024|--box current --baud 115200 --set model=1.3"
    "1024|--box current --baud 115200 --set reject-block=20:10"
    "1024|--box recorder"
    "512|--box current --baud 115200"
    "96|--box current --baud 115200 --set erase-ms=60000"
)
: >"$scratch/rack.txt"
i=0
for position in "${positions[@]}"; do
    i=$((i + 1))
    kib=${position%%|*}
    # shellcheck disable=SC2086
    make_current_folder "$scratch/bench$i" $((kib * 1024))
    # shellcheck disable=SC2086
    start_stb_sim "$scratch/sim$i.out" "$scratch/sim$i.err" "$stb_sim" ${position#*|}
    echo "bench$i $STB_SIM_PORT" >>"$scratch/rack.txt"
done
(umask 077 && printf '%s\n' "$word" >"$scratch/word")

columns=150
tmux new-session -d -s "$session" -x $columns -y 14 \
    "cd '$scratch' && '$STB_BUILD_DIR/apps/downloader' --rack rack.txt <word; sleep 600"
sleep 14
tmux capture-pane -t "$session" -e -p >"$scratch/screen.txt"
# The names of this machine's pseudo-terminals say nothing to an operator: a line's adapters, the
# port column as wide as they need.
python3 - "$scratch/rack.txt" "$scratch/screen.txt" <<'PY'
import re
import sys
ports = [line.split()[-1] for line in open(sys.argv[1]) if line.strip()]
names = {port: f"/dev/ttyUSB{i}" for i, port in enumerate(ports)}
old = max(4, *map(len, ports))
new = max(4, *map(len, names.values()))
lines = open(sys.argv[2]).read().split("\n")
for i, line in enumerate(lines):
    # The terminal's codes that open a line stay where they are.
    codes = re.match(r"(\x1b\[[0-9;]*m)*", line).group(0)
    text = line[len(codes):]
    first = text[:old].rstrip()
    if first == "PORT" or first in names:
        lines[i] = codes + names.get(first, first).ljust(new) + text[old:]
open(sys.argv[2], "w").write("\n".join(lines))
PY
python3 "$STB_ROOT/scripts/terminal_svg.py" $columns <"$scratch/screen.txt" >"$scratch/rack.svg"
rsvg-convert "$scratch/rack.svg" -o "$STB_ROOT/docs/images/rack.png"
echo "docs/images/rack.png"
