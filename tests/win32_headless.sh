#!/usr/bin/env bash
# downloader-cli.exe, the console program, under Wine against stb-sim's box on COM1: the word on
# standard input, the whole upgrade with the log of the Linux program on standard output, status 0
# and its JSON line; then a box of another model, refused with status 1; then Ctrl-C during the
# upload, status 5.
# usage: win32_headless.sh WINE_ENV_SCRIPT PREFIX BUILD_DIR DOWNLOADER_CLI_EXE STB_SIM
set -u
source "$(dirname "${BASH_SOURCE[0]}")/win32_e2e_lib.sh"
trap w32_cleanup EXIT
build=$(realpath "$3") cli=$(realpath "$4")
w32_begin "$1" "$2" "$5"
work=$W32_WORK
e2e_app1_word "$build"

# cli NAME [arguments...]: downloader-cli.exe in the operator's folder, the word on standard input;
# its log in NAME.out, its boxes in NAME.err, its exit status in STATUS.
cli() {
    local name=$1
    shift
    (cd "$work" && timeout 180 wine "$cli" "$@" <<<"$word") >"$work/$name.out" 2>"$work/$name.err"
    STATUS=$?
}

w32_app1_files
w32_start_box --box current --record "$work/heard.bin"
cli upgrade --json attempts.json
[ "$STATUS" -eq 0 ] || fail "downloader-cli.exe ended with $STATUS: $(cat "$work/upgrade.out" "$work/upgrade.err")"
w32_same_log upgrade "$(downloader_app1_upgrade_log)"
! grep -qF -- "$word" "$work/upgrade.out" "$work/upgrade.err" "$work/attempts.json" || fail "the word showed"
{
    printf '\x1fAPPL1ok\x00\x00\x01\x80\x1f\x00'
    image_on_the_line "$work/image.bin" 0
    printf '\x1f\x1f\x1f\x01\x0005119\x1f'
} >"$work/expected.bin"
ends_with "$work/heard.bin" "$work/expected.bin" || fail "the box heard something else than the upgrade"
sha=$(sha256sum "$work/image.bin" | cut -d' ' -f1)
python3 - "$work/attempts.json" "$sha" <<'PY' || fail "the JSON line: $(cat "$work/attempts.json")"
import json, sys
lines = open(sys.argv[1]).read().splitlines()
assert len(lines) == 1, lines
line = json.loads(lines[0])
assert line["image"]["name"] == "image.bin" and line["image"]["sha256"] == sys.argv[2], line["image"]
expected = {"program": "downloader", "version": "3.3", "mode": "Application Software 1. Mode", "image_bytes": 30843, "image_sha256": sys.argv[2], "bytes_sent": 31744, "outcome": "success",
            "deciding_line": "Please Turn Off and On the STB set !!!", "status": 0}
for key, value in expected.items():
    assert line[key] == value, (key, line[key], value)
PY
echo "downloader-cli.exe: the whole upgrade, the Linux program's log, status 0 and its JSON line"

w32_start_box --box current --set model=1.3
cli refused
[ "$STATUS" -eq 1 ] || fail "a box of another model ended with $STATUS: $(cat "$work/refused.out" "$work/refused.err")"
echo "downloader-cli.exe: a box of another model, status 1"

# Ctrl-C during the upload (Wine hands the console program a SIGINT as Ctrl-C): the window's close.
w32_start_box --box current --baud 115200
(cd "$work" && exec wine "$cli" <<<"$word") >"$work/ctrl-c.out" 2>"$work/ctrl-c.err" &
pid=$!
STB_PIDS+=("$pid")
wait_for 60 has_line "3. Start DownLoad" "$work/ctrl-c.out" || fail "the upload did not start: $(cat "$work/ctrl-c.err")"
sleep 1
kill -INT "$pid"
wait "$pid"
STATUS=$?
forget_started "$pid"
[ "$STATUS" -eq 5 ] || fail "Ctrl-C during the upload ended with $STATUS: $(cat "$work/ctrl-c.out" "$work/ctrl-c.err")"
[ "$(tr -d '\r' <"$work/ctrl-c.out" | tail -n 1)" = "  ERROR: Window closed during the upgrade, stopped !!" ] ||
    fail "after Ctrl-C the log ends otherwise: $(tail -n 3 "$work/ctrl-c.out")"
echo "downloader-cli.exe: Ctrl-C during the upload, status 5 and the window's line"
echo "PASS"
