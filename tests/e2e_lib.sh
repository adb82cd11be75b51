# Shared by the end-to-end scripts that drive a real program: a scratch folder as the operator's, a
# virtual display, stb-sim, the hidden words typed with xdotool, message boxes answered as an
# operator does, the logs the programs should write and the bytes an image should make on the
# line. The hidden words are never printed.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

e2e_cleanup() {
    stop_started
    [ -n "${E2E_WORK:-}" ] && rm -rf "$E2E_WORK"
}
trap e2e_cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Sets word to the build's word for the application software 1 mode; fails when it has none.
#   e2e_app1_word BUILD_DIR
e2e_app1_word() {
    word=$(hidden_word "$1" STB_MODE_KEYWORD_3)
    [ ${#word} -eq 6 ] || fail "the build has no word for the application software 1 mode"
}

# A scratch folder as the operator's, in E2E_WORK (and in work, for the scripts). With "window", a
# display of its own and Qt on it; without, Qt headless.
#   e2e_begin [window]
e2e_begin() {
    E2E_WORK=$(mktemp -d)
    work=$E2E_WORK
    # The programs' records of their sessions go to the scratch folder, not the user's.
    export DOWNLOADER_RECORD_DIR=$E2E_WORK/records
    if [ "${1:-}" = window ]; then
        start_virtual_display || fail "no virtual display"
        export QT_QPA_PLATFORM=xcb
    else
        export QT_QPA_PLATFORM=offscreen
    fi
}

# Starts stb-sim with these arguments; its device in STB_SIM_PORT, its output in NAME.sim and its
# messages in NAME.sim.err.
#   e2e_start_sim STB_SIM NAME [stb-sim arguments...]
e2e_start_sim() {
    local sim=$1 name=$2
    shift 2
    start_stb_sim "$E2E_WORK/$name.sim" "$E2E_WORK/$name.sim.err" "$sim" "$@" ||
        fail "stb-sim did not start: $(cat "$E2E_WORK/$name.sim.err")"
}

# Starts PROGRAM in the operator's folder against stb-sim's port; its log goes to NAME.out, its
# boxes to NAME.err. Leaves its process id in E2E_PROGRAM_PID; with "window", waits for its window
# and leaves it in E2E_WINDOW.
#   e2e_start_program PROGRAM NAME [window]
e2e_start_program() {
    (cd "$E2E_WORK" && DOWNLOADER_COM1=$STB_SIM_PORT exec "$1") >"$E2E_WORK/$2.out" 2>"$E2E_WORK/$2.err" &
    E2E_PROGRAM_PID=$!
    STB_PIDS+=("$E2E_PROGRAM_PID")
    [ "${3:-}" = window ] || return 0
    E2E_WINDOW=$(find_window "$E2E_PROGRAM_PID") || fail "the window of $1 did not show: $(cat "$E2E_WORK/$2.err")"
}

# Waits for the program's message box with TEXT (as standard error records it), answers it with
# Return as an operator does, and waits for the program to end.
#   e2e_answer_box_and_end NAME TEXT LIMIT
e2e_answer_box_and_end() {
    wait_for "$3" grep -qxF "message: $2" "$E2E_WORK/$1.err" ||
        fail "no box '$2'; the log: $(cat "$E2E_WORK/$1.out" "$E2E_WORK/$1.err")"
    sleep 0.5  # the box is up and has the focus
    xdotool key Return
    program_ended() { ! kill -0 "$E2E_PROGRAM_PID" 2>/dev/null; }
    wait_for 15 program_ended || fail "the program did not end after its box was answered"
}

# Fails unless the file holds exactly the expected lines; shows the difference.
#   e2e_same_lines FILE EXPECTED WHAT
e2e_same_lines() {
    [ "$(cat "$1")" = "$2" ] || { diff <(echo "$2") "$1"; fail "$3 differs"; }
}

# Fails if the program showed a hidden word anywhere, without showing it here.
#   e2e_word_not_shown WORD NAME
e2e_word_not_shown() {
    ! grep -qF -- "$1" "$E2E_WORK/$2.out" "$E2E_WORK/$2.err" || fail "a hidden word showed in the program's output"
}

# Fails unless stb-sim's summary says the box took BLOCKS blocks and finished its part.
#   e2e_box_finished SUMMARY BLOCKS
e2e_box_finished() {
    [ "$(summary_value "$1" finished)" = true ] && [ "$(summary_value "$1" blocks)" = "$2" ] ||
        fail "stb-sim's summary is not of $2 blocks taken and a finished upgrade: $(cat "$1")"
}

# downloader's thirteen start-up lines: the warnings and the directions.
downloader_startup_lines() {
    cat <<'LINES'
WARNING !!! --- Check DOWNLOAD ADDRESS
WARNING !!! --- If This is incorrect,Exit the download program NOW!!!
WARNING !!! --- And modify the download address of the  include file(./inc/XXXX.inc).
  
WARNING !!! --- DONOT TURN OFF THE Set-Top Box(QRV) until it is finished!!!!
-------------------------------------------------------------------------
 <<< DIRECTIONS >>> 
 0. First, check Your serial cable and COM1 port.
 1. Now, type the download mode in this box.
    It is not displayed.
 2. Lastly, turn on the Set-Top Box(QRV).
 3. Wait for complete.
-------------------------------------------------------------------------
LINES
}

# downloader-legacy's log from the upgrade's start to its end, the same in both modes.
legacy_closing_lines() {
    cat <<'LINES'
2. Start Software Upgrade
3. Start DownLoad
4. DownLoad OK
5. Ram Image CRC OK
6. Flash Image CRC OK
---------------------------------------
Software Upgrade OK !!!
Please Turn Off and On  !!!
LINES
}

# downloader-legacy's whole log in normal mode, upgrading LEGACY_BOX with software 1.4 to the 1.05
# of make_legacy_folder's install.inc.
legacy_normal_log() {
    printf '%s\n' "1. Check Machine" "  - Pass OUI" "  - Model : VLT-2000" "  - Hardware version 1.05" \
        "  - Software version 1.04" "  - This STB software version is low" "  - Version 1.05 Upgrade"
    legacy_closing_lines
}

# The bytes the PC sends for an image: every 1 KiB block (zeros past the file's end) with its 8-bit
# checksum, from byte SKIP of FILE on; then the total checksum of all blocks.
#   image_on_the_line FILE SKIP > OUT
image_on_the_line() {
    local file=$1 skip=$2 size blocks total=0 sum
    size=$(stat -c %s "$file")
    blocks=$(( (size - skip + 1023) / 1024 ))
    for ((i = 0; i < blocks; i++)); do
        local block
        block=$(mktemp)
        tail -c +$((skip + i * 1024 + 1)) "$file" | head -c 1024 >"$block"
        head -c $((1024 - $(stat -c %s "$block"))) /dev/zero >>"$block"
        sum=$(od -An -v -tu1 "$block" | awk '{ for (i = 1; i <= NF; i++) s += $i } END { print s % 256 }')
        cat "$block"
        printf "\\x$(printf %02x "$sum")"
        total=$(( (total + sum) % 256 ))
        rm -f "$block"
    done
    printf "\\x$(printf %02x "$total")"
}

# True when the file ends with the bytes of the other file.
#   ends_with FILE TAIL
ends_with() {
    local n
    n=$(stat -c %s "$2")
    [ "$(stat -c %s "$1")" -ge "$n" ] && tail -c "$n" "$1" | cmp -s - "$2"
}

# Fails unless the session's record on disk holds exactly the log the program wrote on standard
# output, and history.csv one line whose outcome column says OUTCOME.
#   e2e_recorded NAME OUTCOME
e2e_recorded() {
    local session
    session=$(ls "$E2E_WORK/records/"*.log 2>/dev/null | head -n 1)
    [ -n "$session" ] || fail "no session file in $E2E_WORK/records"
    e2e_same_lines <(grep -v '^#' "$session" | awk -F'\t' '$2 == "log"' | cut -f3-) "$(cat "$E2E_WORK/$1.out")" \
        "the session file's log"
    [ "$(tail -n +2 "$E2E_WORK/records/history.csv" | wc -l)" -eq 1 ] ||
        fail "history.csv is not one attempt: $(cat "$E2E_WORK/records/history.csv")"
    # The outcome column by its header's name.
    python3 -c 'import csv, sys; rows = list(csv.DictReader(open(sys.argv[1], newline=""))); sys.exit(rows[-1]["outcome"] != sys.argv[2])' \
        "$E2E_WORK/records/history.csv" "$2" || fail "history.csv does not say $2: $(cat "$E2E_WORK/records/history.csv")"
}

# The whole log of a typed upgrade in the application software 1 mode of a 31-block image, against
# stb-sim's current box with its settings as they come (the Linux and the Windows programs alike).
downloader_app1_upgrade_log() {
    downloader_startup_lines
    cat <<'LINES'
0. Application Software 1. Mode
  The Download Address is 0x80010000 in the include file(./inc/xxxx.inc).
1. Check Machine
  -. Pass OUI - Veltora. Co.
  -. Model Code is same: 1.2
  -. Hardware Version is same: 1.0<-->1.0
  -. Bootloader Version: 1.0-->1.0
  -. Native Software Version: 2.0-->2.0
  -. Application 1 Version: 1.0-->1.0
  -. Start DATE : 05119 .
  -. The Download Size is 0 *256 + 31 KBytes
2. Start Software Upgrade
3. Start DownLoad
4. DownLoad OK
5. Ram Image CRC OK
6. Flash Image CRC OK
  Version Table Write OK!
7. Update Version Table OK
---------------------------------------
Congraturation! Software Upgrade OK !!!
Please Turn Off and On the STB set !!!
LINES
}

# Types the word of the application software 1 mode, as the build has it, into the window, and
# leaves it in MODE_WORD (for the checks that it is never shown; it is never printed).
#   type_app1_word BUILD_DIR WINDOW
type_app1_word() {
    e2e_app1_word "$1"
    MODE_WORD=$word
    type_into_window "$2" "$MODE_WORD"
}

# Fails unless the box heard polls and then a whole upgrade of IMAGE in the application software 1
# mode of make_current_folder's include file: the mode tag; "ok", the address 0x80010000 and 31
# blocks (low byte first); the blocks with their checksums and the total; then 0x1F for the RAM
# check, 0x1F for the flash report, 0x1F for the version table, the application 1 version 1.0, the
# start date, and the closing 0x1F. (The Linux and the Windows programs alike.)
#   heard_app1_upgrade HEARD IMAGE
heard_app1_upgrade() {
    local expected polls
    expected=$(mktemp)
    {
        printf '\x1fAPPL1ok\x00\x00\x01\x80\x1f\x00'
        image_on_the_line "$2" 0
        printf '\x1f\x1f\x1f\x01\x0005119\x1f'
    } >"$expected"
    ends_with "$1" "$expected" || { rm -f "$expected"; fail "the box heard something else than the upgrade"; }
    polls=$(head -c $(($(stat -c %s "$1") - $(stat -c %s "$expected"))) "$1" |
        od -An -v -tx1 | tr -d ' \n' | sed 's/1f4150504c31//g; s/1f//g')
    rm -f "$expected"
    [ -z "$polls" ] || fail "before the upgrade the box heard more than polls: $polls"
}
