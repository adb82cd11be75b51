#!/usr/bin/env bash
# The turn between blocks in a trace of stb-sim (--trace, as bench/run.sh keeps it): for each block
# the PC sent, the time from the box's last byte before it (its answer to the block before) to the
# moment stb-sim read the block. What an upgrade at the line's speed adds to the line's time is
# almost all in these turns, and in the simulator's own late writes (its summary's upload_late_ms).
#
#   bench/turns.sh TRACE...    one line a trace: median, 90th and 99th percentile, mean, in ms
set -euo pipefail
[ $# -gt 0 ] || { sed -n '2,7p' "$0" >&2; exit 2; }
for trace in "$@"; do
    printf '%s: ' "$trace"
    awk '/box -> PC/ { last = $2 } /PC -> box/ && /bytes\)$/ { if (last != "") print $2 - last }' "$trace" | sort -g |
        awk '{ v[NR] = $1; s += $1 }
             END { if (NR == 0) { print "no blocks"; exit }
                   printf "turn median %.3f ms, p90 %.3f, p99 %.3f, mean %.3f over %d blocks\n",
                          v[int(NR / 2) + 1], v[int(NR * 0.9) + 0 < 1 ? 1 : int(NR * 0.9)], v[int(NR * 0.99) < 1 ? 1 : int(NR * 0.99)], s / NR, NR }'
done
