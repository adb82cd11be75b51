#!/usr/bin/env bash
# The benchmark of downloader-report at a service centre's scale: LINES history lines (default
# 100,000) from BENCHES benches (default 20) in a shared folder (bench/report_history.py; a quarter
# of the benches with files of the older header), read and the page written, then the page opened
# in headless Chromium (tests/report_browser.py, which also checks it).
#
#   bench/report.sh [--lines N] [--benches N] [--reps N] [--no-build] [--build-dir DIR]
#
# Figures (median of the repetitions): the wall and processor time of downloader-report to the page
# written, its peak memory (resident), the page's size; the seconds from the page's start to its last
# chart drawn in Chromium. Aims: under 2 s and 200 MiB to write, under 3 s to draw.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/common.sh"
lines=100000 benches=20 reps=3 build=1 build_dir=$STB_BUILD_DIR
while [ $# -gt 0 ]; do
    case $1 in
    --lines) lines=$2; shift 2 ;;
    --benches) benches=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    --build-dir) build_dir=$2; shift 2 ;;
    *) echo "usage: bench/report.sh [--lines N] [--benches N] [--reps N] [--no-build] [--build-dir DIR]" >&2; exit 2 ;;
    esac
done
if [ $build -eq 1 ]; then
    install_packages
    cmake --preset default -S "$root" -B "$build_dir" >/dev/null
    cmake --build "$build_dir" --parallel "$STB_JOBS" --target downloader-report
fi
report=$build_dir/apps/downloader-report
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$root/bench/report_history.py" "$work/shared" "$lines" "$benches"
say "$lines history lines from $benches benches: $(du -sh "$work/shared" | cut -f1)"
"$report" --summary "$work/shared" >"$work/summary.json"

# One run of the program: "wall cpu peak-KiB" (the peak of its resident memory, from the kernel).
measure() {
    /usr/bin/python3 - "$@" <<'PY'
import resource, subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[1:], check=True, stderr=subprocess.DEVNULL)
wall = time.monotonic() - start
use = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{wall:.3f} {use.ru_utime + use.ru_stime:.3f} {use.ru_maxrss}")
PY
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for ((i = 0; i < reps; i++)); do measure "$report" --out "$work/page.html" "$work/shared"; done >"$work/write"
for ((i = 0; i < reps; i++)); do
    /usr/bin/python3 "$root/tests/report_browser.py" "$work/page.html" "$work/summary.json" --time |
        sed -n 's/^last chart drawn \([0-9.]*\) s.*/\1/p'
done >"$work/draw"

wall=$(cut -d' ' -f1 "$work/write" | median)
cpu=$(cut -d' ' -f2 "$work/write" | median)
peak=$(cut -d' ' -f3 "$work/write" | median)
draw=$(median <"$work/draw")
say "downloader-report (median of $reps)"
printf '  read and the page written: %s s (processor %s s), peak memory %.1f MiB, page %s KiB\n' \
    "$wall" "$cpu" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$(($(stat -c %s "$work/page.html") / 1024))"
printf '  the page in Chromium, its start to the last chart drawn: %s s\n' "$draw"
printf '  (machine load: %s)\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
