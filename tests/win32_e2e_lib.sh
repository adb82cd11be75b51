# Shared by the scripts that drive a Windows program in its real window under Wine: a virtual
# display, stb-sim on a pseudo-terminal that Wine shows as COM1, the program started in the
# operator's folder, its record read without the line ends of Windows text. Arguments of the
# sourcing script first: WINE_ENV_SCRIPT PREFIX; then its own.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# What the Linux end-to-end scripts share (scripts/common.sh with it): the logs the programs write,
# the bytes an image makes on the line.
source "$here/e2e_lib.sh"

W32_WORK=$(mktemp -d)
W32_PREFIX=""
# The display, the boxes and the programs are in STB_PIDS, each stopped by its id.
w32_cleanup() {
    stop_started
    [ -n "$W32_PREFIX" ] && wine_env_stop "$W32_PREFIX"
    rm -rf "$W32_WORK"
}
trap 'w32_cleanup; e2e_cleanup' EXIT
# Lines of the program's record (CR LF on Windows) as text.
has_line() { tr -d '\r' <"$2" | grep -qxF -- "$1"; }
has_text() { tr -d '\r' <"$2" | grep -qF -- "$1"; }

# w32_begin WINE_ENV_SCRIPT PREFIX STB_SIM: a display, and Wine's server for the prefix started on
# it; exits with 77 (skipped) without stb-sim. Wine's desktop lives on the display its server's
# first program had, so the prefix is one for windowed programs, its server started afresh by each
# test on the test's own display and stopped at its end.
w32_begin() {
    # shellcheck source=../scripts/wine-env.sh
    source "$1"
    W32_STB_SIM=$3
    if [ ! -x "$W32_STB_SIM" ]; then
        echo "stb-sim of a Linux build is needed at $W32_STB_SIM (build the default preset's stb-sim)"
        exit 77
    fi
    start_virtual_display || fail "no virtual display"
    wine_env_stop "$2"
    W32_PREFIX=$2
    wine_env_start "$W32_PREFIX" || fail "Wine did not start in $W32_PREFIX"
}

# The include file of the application software 1 mode and a 31-block image in the operator's
# folder: vendor 1B2C, model 1.2, hardware 1.0, bootloader 1.0, native 2.0, applications 1.0.
w32_app1_files() {
    mkdir -p "$W32_WORK/inc"
    printf '%s\r\n' 001B2C 01.02 01.00 01.00 02.00 01.00 01.00 05119 --- image.bin 3 0x80010000 \
        >"$W32_WORK/inc/app1.inc"
    head -c $((30 * 1024 + 123)) /dev/urandom >"$W32_WORK/image.bin"
}

# w32_start_box [stb-sim arguments...]: stb-sim's box, with COM1 pointed at it (one box at a time).
w32_start_box() {
    rm -f "$W32_WORK/sim.out" "$W32_WORK/sim.err"  # a box before this one left its port there
    start_stb_sim "$W32_WORK/sim.out" "$W32_WORK/sim.err" "$W32_STB_SIM" "$@" ||
        fail "stb-sim did not start: $(cat "$W32_WORK/sim.err")"
    wine_env_aim_com1 "$W32_PREFIX" "$STB_SIM_PORT" || fail "COM1 could not be aimed at $STB_SIM_PORT"
}

# w32_window PID TITLE [SECONDS]: the visible window of the process whose title matches TITLE (a
# regular expression), printed once it is up. The box a program shows has the program's name as its
# title; its window has "Serial DownLoader" in it.
w32_window() {
    local pid=$1 title=$2 window=""
    window_up() {
        window=$(xdotool search --all --onlyvisible --pid "$pid" --name "$title" 2>/dev/null | head -n 1)
        [ -n "$window" ]
    }
    wait_for "${3:-30}" window_up && echo "$window"
}

# w32_start_program EXE NAME [nowindow]: the program under Wine in the operator's folder, its log in
# NAME.out and its boxes in NAME.err; its process in W32_PROGRAM. Unless told, waits for its window
# and leaves it in W32_WINDOW.
w32_start_program() {
    (cd "$W32_WORK" && exec wine "$1") >"$W32_WORK/$2.out" 2>"$W32_WORK/$2.err" &
    W32_PROGRAM=$!
    STB_PIDS+=("$W32_PROGRAM")
    [ "${3:-}" = nowindow ] && return 0
    W32_WINDOW=$(w32_window "$W32_PROGRAM" "Serial DownLoader") ||
        fail "the window of $1 did not show: $(cat "$W32_WORK/$2.err")"
}

# w32_answer_box NAME TEXT LIMIT [PID]: waits for the box with TEXT of the program (the last one
# started, or PID), gives it the keyboard and answers it with Return as an operator does. Without a
# window manager nothing else would put the box in front.
w32_answer_box() {
    local pid=${4:-$W32_PROGRAM} box
    wait_for "$3" has_line "message: $2" "$W32_WORK/$1.err" ||
        fail "no box '$2': $(cat "$W32_WORK/$1.out" "$W32_WORK/$1.err")"
    box=$(w32_window "$pid" '^downloader' 10) || fail "the box '$2' is not on the display"
    sleep 0.5  # the box is up
    xdotool windowfocus --sync "$box" 2>/dev/null || true
    xdotool key Return
}

# w32_answer_box_and_end NAME TEXT LIMIT [PID]: w32_answer_box, and waits for the program to end.
w32_answer_box_and_end() {
    w32_answer_box "$@"
    local pid=${4:-$W32_PROGRAM}
    program_ended() { ! kill -0 "$pid" 2>/dev/null; }
    wait_for 15 program_ended || fail "the program did not end after its box was answered"
}

# w32_same_log NAME EXPECTED: fails unless the program's log is exactly the expected lines (shows the
# difference) and it showed one box only, the one that ended it.
w32_same_log() {
    [ "$(tr -d '\r' <"$W32_WORK/$1.out")" = "$2" ] ||
        { diff <(echo "$2") <(tr -d '\r' <"$W32_WORK/$1.out"); fail "the $1 log differs"; }
    [ "$(tr -d '\r' <"$W32_WORK/$1.err" | grep -cE "$BOX_LINE")" -eq 1 ] ||
        fail "other boxes showed: $(cat "$W32_WORK/$1.err")"
}

# w32_busy_percent PID SECONDS: the share of one processor the process used over the next SECONDS,
# in percent (its threads' user and system time from /proc).
w32_busy_percent() {
    local ticks_per_s before after
    ticks_per_s=$(getconf CLK_TCK)
    cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
    before=$(cpu_ticks "$1") || return 1
    sleep "$2"
    after=$(cpu_ticks "$1") || return 1
    echo $(( (after - before) * 100 / (ticks_per_s * $2) ))
}
