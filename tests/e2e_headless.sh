#!/usr/bin/env bash
# Both programs run headless (--headless) against stb-sim, without any display: the word on
# standard input, the log on standard output, each box on standard error, one JSON line per attempt,
# and an exit status per outcome. Checked: a whole upgrade of each generation (the window's log line
# for line, every byte the box heard, the JSON line, the record); a refusal (1); a missing port (4);
# Ctrl-C and SIGTERM during the upload (5, with the line the window writes when it is closed during
# an upload); --wait-for-box (6); the address mismatch answered both ways; a missing word (2).
# usage: e2e_headless.sh BUILD_DIR DOWNLOADER DOWNLOADER_LEGACY STB_SIM
set -u
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
build=$(realpath "$1") downloader=$(realpath "$2") legacy=$(realpath "$3") stb_sim=$(realpath "$4")

e2e_begin
# No display at all: a headless run must not need one.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
e2e_app1_word "$build"

# Runs PROGRAM headless in the operator's folder with WORD on standard input; its log in NAME.out,
# its boxes in NAME.err, its exit status in STATUS.
#   headless PROGRAM NAME WORD [arguments...]
headless() {
    local program=$1 name=$2 input=$3
    shift 3
    (cd "$work" && printf '%s\n' "$input" | timeout 120 "$program" --headless "$@") \
        >"$work/$name.out" 2>"$work/$name.err"
    STATUS=$?
}
# Starts stb-sim with these arguments, each time with files of its own.
sims=0
sim() {
    sims=$((sims + 1))
    e2e_start_sim "$stb_sim" box$sims "$@"
}
# Fails unless the last run ended with STATUS.
#   expect_status NAME STATUS
expect_status() {
    [ "$STATUS" -eq "$2" ] || fail "$1 ended with $STATUS, not $2: $(cat "$work/$1.out" "$work/$1.err")"
}

# ---- A whole upgrade of the current generation.
make_current_folder "$work" $((30 * 1024 + 123))   # 31 blocks
sim --box current --record "$work/heard.bin" --summary "$work/summary.json"
headless "$downloader" upgrade "$word" --port "$STB_SIM_PORT" --json "$work/attempts.json"
expect_status upgrade 0
e2e_same_lines "$work/upgrade.out" "$(downloader_app1_upgrade_log)" "the headless log"
[ "$(grep -E "$BOX_LINE" "$work/upgrade.err")" = "message: Congraturation! Software Upgrade OK !!!!" ] ||
    fail "other boxes showed: $(cat "$work/upgrade.err")"
e2e_word_not_shown "$word" upgrade
e2e_recorded upgrade success
! grep -rqF -- "$word" "$work/records" "$work/attempts.json" || fail "the word is in the record or the JSON line"
{
    printf '\x1fAPPL1ok\x00\x00\x01\x80\x1f\x00'
    image_on_the_line "$work/image.bin" 0
    printf '\x1f\x1f\x1f\x01\x0005119\x1f'
} >"$work/expected.bin"
ends_with "$work/heard.bin" "$work/expected.bin" || fail "the box heard something else than the upgrade"
stop_stb_sim
e2e_box_finished "$work/summary.json" 31
[ "$(wc -l <"$work/attempts.json")" -eq 1 ] || fail "not one JSON object: $(cat "$work/attempts.json")"
sha=$(sha256sum "$work/image.bin" | cut -d' ' -f1)
python3 - "$work/attempts.json" "$sha" "$STB_SIM_PORT" <<'PY' || fail "the JSON object: $(cat "$work/attempts.json")"
import json, os, sys
line = json.loads(open(sys.argv[1]).readline())
expected = {"schema": 1, "program": "downloader", "version": "3.3", "mode": "Application Software 1. Mode",
            "port": sys.argv[3], "image_bytes": 30843, "image_sha256": sys.argv[2], "bytes_sent": 31744,
            "outcome": "success", "deciding_line": "Please Turn Off and On the STB set !!!", "status": 0,
            "reason": "Please Turn Off and On the STB set !!!", "step": "done", "address_mismatch": "none",
            "download_address": "0x80010000"}
for key, value in expected.items():
    assert line[key] == value, (key, line[key], value)
assert line["image"]["name"] == "image.bin" and line["image"]["sha256"] == sys.argv[2], line["image"]
assert line["box"]["oui"] == "001B2C" and line["box"]["model"] == "1.2", line["box"]
assert line["box_text"].startswith("OUI ") and line["duration_s"] > 0 and line["start"].endswith("Z"), line
assert os.path.isfile(line["session_file"]), line["session_file"]
assert all(isinstance(line["durations_ms"][part], int) for part in ("waiting", "identify_and_check", "upload", "after_upload")), line
PY
echo "downloader --headless: the window's log, every byte on the line, status 0 and its JSON object"

# ---- --json -: the JSON line on standard output instead of the log; the boxes still on standard error.
sim --box current
rm -rf "$work/records"
headless "$downloader" json-out "$word" --port "$STB_SIM_PORT" --json -
expect_status json-out 0
stop_stb_sim
python3 -c 'import json,sys; lines=open(sys.argv[1]).read().splitlines(); assert len(lines)==1 and json.loads(lines[0])["outcome"]=="success", lines' \
    "$work/json-out.out" || fail "standard output is not the one JSON line: $(cat "$work/json-out.out")"
grep -qx "message: Congraturation! Software Upgrade OK !!!!" "$work/json-out.err" || fail "the box is not on standard error"
echo "--json -: standard output is the JSON line"

# ---- The address mismatch, answered Yes (stop: refused, nothing sent) and with continue.
for answer in stop continue; do
    sim --box current --set address=0x80020000 --summary "$work/summary.json"
    headless "$downloader" mismatch-$answer "$word" --port "$STB_SIM_PORT" --on-address-mismatch $answer
    stop_stb_sim
    grep -qx "question: Warning!!!. Download Address MisMatch!!!  Exit now?" "$work/mismatch-$answer.err" ||
        fail "no question: $(cat "$work/mismatch-$answer.err")"
    if [ $answer = stop ]; then
        expect_status mismatch-$answer 1
        [ "$(summary_value "$work/summary.json" blocks)" = 0 ] || fail "blocks went to a box whose address differs"
    else
        expect_status mismatch-$answer 0
        e2e_box_finished "$work/summary.json" 31
    fi
done
echo "the address mismatch: stop refuses (1), continue upgrades (0)"

# ---- A box of another model: refused, nothing sent.
sim --box current --set model=1.3 --summary "$work/summary.json"
headless "$downloader" refused "$word" --port "$STB_SIM_PORT"
stop_stb_sim
expect_status refused 1
[ "$(summary_value "$work/summary.json" blocks)" = 0 ] || fail "blocks went to a refused box"
echo "a box of another model: refused (1)"

# ---- No box within --wait-for-box: 6, about when the wait is over.
sim --box recorder
start=$(date +%s)
headless "$downloader" no-box "$word" --port "$STB_SIM_PORT" --wait-for-box 2 --json "$work/no-box.json"
stop_stb_sim
expect_status no-box 6
[ $(($(date +%s) - start)) -lt 30 ] || fail "the wait for a box did not end"
grep -qx "downloader: no box answered within 2 s (--wait-for-box)" "$work/no-box.err" ||
    fail "nothing says why the run ended: $(cat "$work/no-box.err")"
python3 -c 'import json,sys; o=json.loads(open(sys.argv[1]).read()); assert (o["status"], o["step"], o["attempted"]) == (6, "waiting", False), o' \
    "$work/no-box.json" || fail "the JSON object of no box: $(cat "$work/no-box.json")"
echo "no box within --wait-for-box 2: status 6, said, and its JSON object"

# ---- A port that is not there: 4 at once; and after --wait-for-box.
headless "$downloader" no-port "$word" --port "$work/no-such-port"
expect_status no-port 4
grep -qx "message: Error: could not connect.  Check COM port settings" "$work/no-port.err" ||
    fail "no could-not-connect box: $(cat "$work/no-port.err")"
headless "$downloader" no-port-wait "$word" --port "$work/no-such-port" --wait-for-box 1
expect_status no-port-wait 4
echo "a port that is not there: status 4"

# ---- No word for downloader: a usage error before the port is opened.
headless "$downloader" no-word "" --port "$work/no-such-port" --json "$work/no-word.json"
expect_status no-word 2
python3 -c 'import json,sys; o=json.loads(open(sys.argv[1]).read()); assert o["status"] == 2 and "no mode word" in o["reason"], o' \
    "$work/no-word.json" || fail "the JSON object of no word: $(cat "$work/no-word.json")"
! grep -q "could not connect" "$work/no-word.err" || fail "the port was opened without a word"
echo "no word on standard input: status 2, the port untouched"

# ---- Ctrl-C and SIGTERM during the upload: 5, the window's line for a close during an upload.
for signal in INT TERM; do
    sim --box current --baud 115200
    (cd "$work" && exec "$downloader" --headless --port "$STB_SIM_PORT" <<<"$word") \
        >"$work/stop-$signal.out" 2>"$work/stop-$signal.err" &
    pid=$!
    STB_PIDS+=("$pid")
    wait_for 30 grep -sqx "3. Start DownLoad" "$work/stop-$signal.out" || fail "the upload did not start"
    sleep 0.5
    kill -$signal "$pid"
    wait "$pid"
    STATUS=$?
    forget_started "$pid"
    stop_stb_sim
    expect_status stop-$signal 5
    [ "$(tail -n 1 "$work/stop-$signal.out")" = "  ERROR: Window closed during the upgrade, stopped !!" ] ||
        fail "SIG$signal: the last line is not the window's for a close: $(tail -n 3 "$work/stop-$signal.out")"
done
echo "Ctrl-C and SIGTERM during the upload: status 5 and the window's line"

# ---- downloader-legacy: normal mode without a word, supervisor mode with one.
make_legacy_folder "$work" $((65536 + 40 * 1024 + 7))   # 41 blocks after the first 64 KiB
sim "${LEGACY_BOX[@]}" --set software=1.4 --record "$work/heard-legacy.bin" \
    --summary "$work/summary.json"
headless "$legacy" legacy "" --port "$STB_SIM_PORT"
stop_stb_sim
expect_status legacy 0
e2e_same_lines "$work/legacy.out" "$(legacy_normal_log)" "downloader-legacy's headless log"
image_on_the_line "$work/rom.bin" 65536 >"$work/expected-legacy.bin"
ends_with "$work/heard-legacy.bin" "$work/expected-legacy.bin" || fail "the legacy box heard something else"
e2e_box_finished "$work/summary.json" 41
echo "downloader-legacy --headless: the window's log, the blocks on the line, status 0"

# ---- A legacy box that already has the image's software: 7, nothing sent.
sim "${LEGACY_BOX[@]}" --set software=1.5 --summary "$work/summary.json"
headless "$legacy" legacy-final "" --port "$STB_SIM_PORT" --json "$work/legacy-final.json"
stop_stb_sim
expect_status legacy-final 7
[ "$(summary_value "$work/summary.json" blocks)" = 0 ] || fail "blocks went to a box that has the software"
python3 -c 'import json,sys; o=json.loads(open(sys.argv[1]).read()); assert (o["status_name"], o["outcome"], o["box"]["versions"]["software"]) == ("already-newer", "refused", "1.05"), o' \
    "$work/legacy-final.json" || fail "the JSON object: $(cat "$work/legacy-final.json")"
echo "a legacy box with the final software: status 7"

supervisor=$(hidden_word "$build" STB_SUPERVISOR_KEYWORD)
if [ -n "$supervisor" ]; then
    sim "${LEGACY_BOX[@]}" --set software=1.4 --summary "$work/summary.json"
    headless "$legacy" supervisor "$supervisor" --port "$STB_SIM_PORT"
    stop_stb_sim
    expect_status supervisor 0
    [ "$(head -n 1 "$work/supervisor.out")" = "1. Supervisor Mode" ] || fail "not in supervisor mode: $(cat "$work/supervisor.out")"
    e2e_word_not_shown "$supervisor" supervisor
    e2e_box_finished "$work/summary.json" 105
    echo "downloader-legacy --headless with the supervisor word: the whole file, status 0"
fi
echo "PASS"
