#!/usr/bin/env bash
# downloader.exe under Wine when the box lets the operator down, the word of the application
# software 1 mode typed into its window each time:
#   - a box of another model (1.3 for the include file's 1.2): the refusal line and box, and the box
#     hears nothing after the polls;
#   - a box that goes silent while it writes the flash: the program waits the whole no-answer bound
#     of 30 seconds, in real time, without spinning, then logs the no-answer line and shows the
#     failure box;
#   - the adapter pulled in the upload (stb-sim hangs up instead of answering a block): the lost-port
#     line and the failure box at once, and the program idle while the box waits for the operator.
# usage: win32_box_faults.sh WINE_ENV_SCRIPT PREFIX BUILD_DIR DOWNLOADER_EXE STB_SIM
set -u
source "$(dirname "${BASH_SOURCE[0]}")/win32_e2e_lib.sh"
build=$(realpath "$3") downloader=$(realpath "$4")
w32_begin "$1" "$2" "$5"
work=$W32_WORK
w32_app1_files
e2e_app1_word "$build"
# A busy program would take most of a processor; one that waits, next to nothing.
busy_limit=20

# run_case NAME [stb-sim arguments...]: the box, the program and the word typed into its window.
run_case() {
    local name=$1
    shift
    w32_start_box --box current --record "$work/$name.bin" "$@"
    w32_start_program "$downloader" "$name"
    type_into_window "$W32_WINDOW" "$word"
}

# The log's last lines, as text.
log_ends_with() {
    [ "$(tr -d '\r' <"$work/$1.out" | tail -n "$(echo "$2" | wc -l)")" = "$2" ] ||
        fail "the $1 log does not end as it should: $(cat "$work/$1.out")"
}

# ---- A box of another model.
run_case refused --set model=1.3
w32_answer_box_and_end refused "Invalid Model Code !!" 60
stop_stb_sim
log_ends_with refused "$(printf '%s\n' "1. Check Machine" "  -. Pass OUI - Veltora. Co." "( 1 / 1 )" "( 2 / 3 )" \
    "  - Invalid Model Code !!")"
heard=$(od -An -v -tx1 "$work/refused.bin" | tr -d ' \n')
[ -n "$heard" ] && [ -z "$(sed 's/1f4150504c31//g; s/1f//g' <<<"$heard")" ] ||
    fail "the refused box heard more than polls: $heard"
echo "a box of another model: refused, and it heard nothing but the polls"

# ---- A box that falls silent while it writes the flash.
run_case silent --set silent-from=flash-marks
wait_for 60 has_line "5. Ram Image CRC OK" "$work/silent.out" ||
    fail "the upload did not reach the flash: $(cat "$work/silent.out" "$work/silent.err")"
waiting_since=$(date +%s)
busy=$(w32_busy_percent "$W32_PROGRAM" 10) || fail "the program ended during the wait"
echo "waiting on the silent box, the program took ${busy}% of a processor"
[ "$busy" -lt "$busy_limit" ] || fail "the program spins while it waits (${busy}% of a processor)"
w32_answer_box_and_end silent "Software Upgrade Fail !!!" 60
waited=$(($(date +%s) - waiting_since))
[ "$waited" -ge 29 ] || fail "the program gave up on the box after ${waited} s, before the no-answer bound"
log_ends_with silent "  ERROR: No answer from the Set-Top Box !!"
! has_text "Flash Image CRC OK" "$work/silent.out" || fail "the silent box's flash was reported"
stop_stb_sim
echo "the silent box: the no-answer line and the failure box after ${waited} s"

# ---- The adapter pulled in the upload.
run_case pulled --set hang-up-from=block-replies
wait_for 60 has_line "message: Software Upgrade Fail !!!" "$work/pulled.err" ||
    fail "no failure box after the hang-up: $(cat "$work/pulled.out" "$work/pulled.err")"
busy=$(w32_busy_percent "$W32_PROGRAM" 5) || fail "the program ended at its box"
echo "at its box after the port was lost, the program took ${busy}% of a processor"
[ "$busy" -lt "$busy_limit" ] || fail "the program spins after the port was lost (${busy}% of a processor)"
w32_answer_box_and_end pulled "Software Upgrade Fail !!!" 5
log_ends_with pulled "$(printf '%s\n' "2. Start Software Upgrade" "3. Start DownLoad" \
    "  ERROR: Serial port lost (cable or adapter removed) !!")"
echo "the adapter pulled: the lost-port line and the failure box"
