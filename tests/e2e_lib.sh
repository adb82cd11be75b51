# Shared by the end-to-end scripts that drive a real program in a real window: a virtual display,
# stb-sim, the hidden words typed with xdotool, message boxes answered as an operator does, and the
# bytes an image should make on the line. The hidden words are never printed.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

E2E_PIDS=()
e2e_cleanup() {
    for pid in "${E2E_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    [ -n "${E2E_WORK:-}" ] && rm -rf "$E2E_WORK"
}
trap e2e_cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Wait (up to a generous limit, in seconds) until a command succeeds.
wait_for() {
    local limit=$1; shift
    for ((i = 0; i < limit * 10; i++)); do "$@" && return 0; sleep 0.1; done
    return 1
}

# A scratch folder as the operator's, and a display of its own.
e2e_begin() {
    E2E_WORK=$(mktemp -d)
    start_virtual_display || fail "no virtual display"
    E2E_PIDS+=("$STB_XVFB_PID")
    export QT_QPA_PLATFORM=xcb
}

# Starts PROGRAM in the operator's folder against stb-sim's port; its log goes to NAME.out, its
# boxes to NAME.err. Leaves its process id in E2E_PROGRAM_PID and its window in E2E_WINDOW.
#   e2e_start_program PROGRAM NAME
e2e_start_program() {
    (cd "$E2E_WORK" && DOWNLOADER_COM1=$STB_SIM_PORT exec "$1") >"$E2E_WORK/$2.out" 2>"$E2E_WORK/$2.err" &
    E2E_PROGRAM_PID=$!
    E2E_PIDS+=("$E2E_PROGRAM_PID")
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

# Fails if the program showed a hidden word anywhere, without showing it here.
#   e2e_word_not_shown WORD NAME
e2e_word_not_shown() {
    ! grep -qF -- "$1" "$E2E_WORK/$2.out" "$E2E_WORK/$2.err" || fail "a hidden word showed in the program's output"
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
