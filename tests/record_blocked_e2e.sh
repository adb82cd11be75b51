#!/usr/bin/env bash
# End to end: the record and the console never hold the upgrade. The real downloader-legacy, in a
# window on a virtual display, upgrades stb-sim's legacy box twice in normal mode:
#   - as usual (the reference);
#   - with history.csv replaced by a FIFO that nobody reads (it stands for a hung network file) and
#     standard output into a full pipe that is never read.
# The second upgrade goes through with the same log and boxes (read from the session file, as the
# console is stuck), its history line is kept in history-pending.csv and the session file says so;
# once its box is answered the program ends within the bound and says on standard error what the
# console did not take. The upgrade's duration in both runs is printed.
# usage: record_blocked_e2e.sh DOWNLOADER_LEGACY STB_SIM
set -u
downloader=$(realpath "$1") stb_sim=$(realpath "$2")
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"

e2e_begin window
make_legacy_folder "$work" $((65536 + 40 * 1024 + 7))   # 41 blocks after the first 64 KiB

# The session file of the run in records/NAME.
session_of() { ls "$work/records/$1/"*.log 2>/dev/null | head -n 1; }
# Milliseconds from "2. Start Software Upgrade" to "Please Turn Off and On  !!!" in a session file.
upgrade_ms() {
    awk -F'\t' '$3 == "2. Start Software Upgrade" { s = $1 } $3 == "Please Turn Off and On  !!!" { print $1 - s }' "$1"
}

# Runs the program against a fresh box with records in records/NAME, its standard output to fd 7;
# answers the success box as the session file shows it, and waits for the end.
run_upgrade() {
    local name=$1 session ended=0 i
    e2e_start_sim "$stb_sim" "$name" "${LEGACY_BOX[@]}" --set software=1.4 --baud 115200 --summary "$work/$name.json"
    (cd "$work" && DOWNLOADER_RECORD_DIR=$work/records/$name DOWNLOADER_COM1=$STB_SIM_PORT exec "$downloader") \
        >&7 2>"$work/$name.err" &
    E2E_PROGRAM_PID=$!
    STB_PIDS+=("$E2E_PROGRAM_PID")
    find_window "$E2E_PROGRAM_PID" >/dev/null || fail "$name: no window: $(cat "$work/$name.err")"
    box_recorded() { session=$(session_of "$name") && [ -n "$session" ] &&
        grep -qxF "$(printf 'message\tSoftware Upgrade OK !!!!')" <(cut -f2- "$session"); }
    wait_for 60 box_recorded || fail "$name: no success box in the session file: $(cat "$(session_of "$name")")"
    sleep 0.5  # the box is up and has the focus
    xdotool key Return
    # The bound at the end is a few seconds; this catches a hang, not a time.
    for ((i = 0; i < 300; i++)); do kill -0 "$E2E_PROGRAM_PID" 2>/dev/null || { ended=1; break; }; sleep 0.1; done
    [ "$ended" = 1 ] || fail "$name: the program did not end within 30 s of its box: $(cat "$work/$name.err")"
    stop_stb_sim
    e2e_box_finished "$work/$name.json" 41
}

# ---- The reference.
exec 7>"$work/normal.out"
run_upgrade normal
exec 7>&-
e2e_same_lines "$work/normal.out" "$(legacy_normal_log)" "the reference log"

# ---- A FIFO as history.csv, and a full pipe that nobody reads as standard output.
mkdir -p "$work/records/blocked"
mkfifo "$work/records/blocked/history.csv" "$work/unread"
exec 7<>"$work/unread"           # this shell holds the reading end and never reads
timeout 2 cat /dev/zero >&7 2>/dev/null   # fills the pipe; the program's first line then blocks
run_upgrade blocked
exec 7>&-

session=$(session_of blocked)
e2e_same_lines <(awk -F'\t' '$2 == "log"' "$session" | cut -f3-) "$(legacy_normal_log)" "the blocked run's log"
[ "$(awk -F'\t' '$2 != "log" && $2 != "record" && !/^#/' "$session" | cut -f2-)" = \
  "$(awk -F'\t' '$2 != "log" && $2 != "record" && !/^#/' "$(session_of normal)" | cut -f2-)" ] ||
    fail "the boxes differ from the reference's: $(cat "$session")"
grep -q $'\trecord\t.*history.csv cannot be appended to now (it is not a regular file): this attempt.s line is kept in .*history-pending.csv' \
    "$session" || fail "the session file does not say where the history line went: $(cat "$session")"
[ "$(wc -l <"$work/records/blocked/history-pending.csv")" -eq 1 ] &&
    grep -q ',downloader-legacy,.*,success,' "$work/records/blocked/history-pending.csv" ||
    fail "history-pending.csv: $(cat "$work/records/blocked/history-pending.csv")"
grep -q '^console: not written within 2 s: .*[0-9] standard output lines\?\.$' \
    "$work/blocked.err" || fail "standard error does not say what the console did not take: $(cat "$work/blocked.err")"
echo "with history.csv a FIFO and standard output stuck: the same log and boxes, the history line kept aside"
echo "standard error said: $(cat "$work/blocked.err")"
echo "the upgrade took $(upgrade_ms "$(session_of normal)") ms as usual, $(upgrade_ms "$session") ms blocked"
echo "PASS"
