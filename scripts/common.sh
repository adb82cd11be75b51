# Shared by the scripts, the end-to-end tests and the benchmark: what a fresh Debian 12 machine
# needs, how the project is built, and how a program is run against stb-sim in a window.
# Settings (environment):
#   STB_BUILD_DIR  build folder (default: build/default, the "default" preset's)
#   STB_JOBS       parallel build and test jobs (default: the number of processors)

STB_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
STB_BUILD_DIR=${STB_BUILD_DIR:-$STB_ROOT/build/default}
STB_JOBS=${STB_JOBS:-$(nproc 2>/dev/null || echo 2)}

# The Debian packages, in two lists. docs/developing.md points here.
# The demo's: the build (the "default" preset) and a window on a virtual display.
STB_DEMO_PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev libgl-dev nlohmann-json3-dev libssl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth xdotool fonts-dejavu-core
)
# The rest, for the tests and the benchmark: the sanitizers and the fuzzer (clang), the Windows
# build under Wine and its installer, the guest with the kernel's own serial drivers
# (tests/guest/), the report's browser and chart, and the processor hog.
STB_TEST_PACKAGES=(
    libxcb1-dev
    clang libclang-rt-14-dev
    strace lrzsz
    g++-mingw-w64-x86-64-posix wine wine64 googletest python3 nsis unzip
    librsvg2-bin locales
    qemu-system-x86 linux-image-amd64 busybox-static udev
    chromium chromium-driver python3-selenium libjs-chart.js stress-ng
)

say() { printf '\n==> %s\n' "$*"; }

# What runs against a paced line (the program, the paced box, the guest's emulated processor) goes
# ahead of ordinary work where the system allows it (root): on a machine busy with other work (a
# build), the 200 ms a program waits for each answer would otherwise run out while it is kept waiting.
#   "${PACED_AHEAD[@]}" COMMAND [ARGUMENTS...]
PACED_AHEAD=()
[ "$(nice -n -10 nice 2>/dev/null)" -lt "$(nice)" ] 2>/dev/null && PACED_AHEAD=(nice -n -10)

# Waits (up to LIMIT seconds, looking ten times a second) until a command succeeds.
#   wait_for LIMIT COMMAND [ARGUMENTS...]
wait_for() {
    local limit=$1 i
    shift
    for ((i = 0; i < limit * 10; i++)); do "$@" && return 0; sleep 0.1; done
    return 1
}

# Installs whatever of these packages is missing (nothing to do when all are there); without
# arguments, both lists.
#   install_packages [PACKAGE...]
install_packages() {
    local wanted=("$@") missing=() p
    [ $# -gt 0 ] || wanted=("${STB_DEMO_PACKAGES[@]}" "${STB_TEST_PACKAGES[@]}")
    for p in "${wanted[@]}"; do
        dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        say "All needed packages are installed"
        return 0
    fi
    say "Installing ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

# Configures (with the "default" preset) and builds everything.
build_project() {
    say "Building in $STB_BUILD_DIR"
    cmake --preset default -S "$STB_ROOT" -B "$STB_BUILD_DIR" "$@"
    cmake --build "$STB_BUILD_DIR" --parallel "$STB_JOBS"
}

# ---- The processes a script starts: each is stopped by its id on the way out.

STB_PIDS=()
# Stops every process in STB_PIDS that is still running and waits for them; the virtual display
# last, under the displays' lock (see start_virtual_display).
stop_started() {
    local pid
    for pid in "${STB_PIDS[@]}"; do [ "$pid" = "${STB_XVFB_PID:-}" ] || kill "$pid" 2>/dev/null || true; done
    if [ -n "${STB_XVFB_PID:-}" ] && kill -0 "$STB_XVFB_PID" 2>/dev/null; then
        {
            flock -w 60 9 || true
            kill "$STB_XVFB_PID" 2>/dev/null || true
            # Gone, with its lock file and sockets, before another server may take its number.
            wait "$STB_XVFB_PID" 2>/dev/null || true
        } 9>>"$STB_DISPLAY_LOCK"
    fi
    wait 2>/dev/null || true
}
# A process that has ended and been waited for is no longer one to stop (its id may be reused).
#   forget_started PID
forget_started() {
    local keep=() pid
    for pid in "${STB_PIDS[@]}"; do [ "$pid" = "$1" ] || keep+=("$pid"); done
    STB_PIDS=("${keep[@]}")
}

# ---- The operator's folders and the boxes that fit them.

# An operator's folder for downloader's application software 1 mode: inc/app1.inc and an image of
# BYTES random bytes. Vendor 1B2C, model 1.2, hardware 1.0, bootloader 1.0, native 2.0, applications
# 1.0, start date 05119; the image goes to 0x80010000 and updates the application software 1 entry.
#   make_current_folder DIR BYTES
make_current_folder() {
    mkdir -p "$1/inc"
    printf '%s\r\n' 001B2C 01.02 01.00 01.00 02.00 01.00 01.00 05119 --- image.bin 3 0x80010000 >"$1/inc/app1.inc"
    head -c "$2" /dev/urandom >"$1/image.bin"
}

# An operator's folder for downloader-legacy: install.inc for version 1.05 of a VLT-2000 and a
# rom.bin of BYTES random bytes (its first 64 KiB are not sent in normal mode).
#   make_legacy_folder DIR BYTES
make_legacy_folder() {
    mkdir -p "$1"
    printf '001A2B\r\nVLT-2000\r\n01.05\r\n01.05\r\n' >"$1/install.inc"
    head -c "$2" /dev/urandom >"$1/rom.bin"
}

# stb-sim's legacy box that make_legacy_folder's install.inc fits, less its software version.
LEGACY_BOX=(--box legacy --set oui=001A2B --set model=VLT-2000 --set hardware=1.5)

# A line of a program's standard error that says a message box showed.
BOX_LINE='^(message|error|question|information): '

# ---- A virtual display, stb-sim and the program's window, for the demo, the end-to-end tests,
# ---- the screenshots and the benchmark.

# Starts a virtual display (Xvfb) of its own on a free number and exports DISPLAY. Its process id
# is left in STB_XVFB_PID and added to STB_PIDS. Argument: a file for its messages (default: none).
# Tests start displays side by side (ctest runs them in parallel): a server that picks its number
# while another starts or is going away can take one whose socket the other then removes, and its
# clients find no display. So servers start, and stop (stop_started), one at a time under one
# lock, and a server counts as started only once a client has reached it. And a server resets
# itself each time its last client leaves: a client that connects during the reset is refused
# ("could not connect to display"), as a program starting just after the readiness check's client
# left was. So the server never resets (-noreset).
STB_DISPLAY_LOCK=${TMPDIR:-/tmp}/stb-virtual-display.lock
start_virtual_display() {
    local number_file number=""
    number_file=$(mktemp)
    {
        flock -w 120 9 || { rm -f "$number_file"; return 1; }
        Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$number_file" 9>&- >"${1:-/dev/null}" 2>&1 &
        STB_XVFB_PID=$!
        STB_PIDS+=("$STB_XVFB_PID")
        # A safety bound only: a loaded machine can take seconds to start a server.
        xvfb_numbered() { test -s "$number_file" || ! kill -0 "$STB_XVFB_PID" 2>/dev/null; }
        wait_for 60 xvfb_numbered || true
        number=$(tr -dc 0-9 <"$number_file")
        [ -z "$number" ] || wait_for 30 env DISPLAY=":$number" xdotool getdisplaygeometry >/dev/null 2>&1 || number=""
    } 9>>"$STB_DISPLAY_LOCK"
    rm -f "$number_file"
    [ -n "$number" ] || return 1
    export DISPLAY=":$number"
}

# Starts stb-sim (COMMAND: its path and arguments, or a command that execs it, such as nice) and
# waits for the device it plays the box on, which it leaves in STB_SIM_PORT; its process id in
# STB_SIM_PID, also added to STB_PIDS.
#   start_stb_sim OUT_FILE LOG_FILE COMMAND...
start_stb_sim() {
    local out=$1 log=$2
    shift 2
    "$@" >"$out" 2>"$log" &
    STB_SIM_PID=$!
    STB_PIDS+=("$STB_SIM_PID")
    wait_for 10 test -s "$out" || true
    STB_SIM_PORT=$(head -n 1 "$out")
    [ -n "$STB_SIM_PORT" ]
}

# Stops stb-sim, so that it writes its summary, and waits for it.
stop_stb_sim() {
    kill "$STB_SIM_PID" 2>/dev/null || true
    wait "$STB_SIM_PID" 2>/dev/null || true
    forget_started "$STB_SIM_PID"
}

# A value from stb-sim's summary (--summary FILE, one JSON line of numbers, true, false and null).
#   summary_value FILE KEY
summary_value() {
    sed -n "s/.*\"$2\": \\([^,}]*\\).*/\\1/p" "$1"
}

# The visible main window of the program with this process id (any program's, when PID is
# empty), printed once it is up.
#   find_window PID [SECONDS]
find_window() {
    local pid=() window=""
    # Both conditions: xdotool's search takes a window that meets any of them by default.
    [ -z "$1" ] || pid=(--all --pid "$1")
    window_up() {
        window=$(xdotool search --onlyvisible "${pid[@]}" --name "Serial DownLoader" 2>/dev/null | head -n 1 || true)
        [ -n "$window" ]
    }
    wait_for "${2:-20}" window_up && echo "$window"
}

# A hidden word as the build has it (a CMake cache variable such as STB_MODE_KEYWORD_3).
#   hidden_word BUILD_DIR NAME
hidden_word() {
    sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

# Types text into a window as the user does, through the X server, DELAY ms a key (default 60).
# The text is not echoed.
#   type_into_window WINDOW TEXT [DELAY]
type_into_window() {
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    xdotool type --delay "${3:-60}" "$2"
}

# ---- Pictures of a window, for the screenshot scripts (imagemagick's import, x11-utils).

# Saves what the screen shows of a window, its frame (where a window manager draws one) and a box
# over it included, as a PNG.
#   snap_window WINDOW FILE
snap_window() {
    sleep 0.8  # painted and settled
    local x y width height left=0 right=0 top=0 bottom=0 extents
    eval "$(xwininfo -id "$1" | awk -F: '
        /Absolute upper-left X/ { print "x=" $2 } /Absolute upper-left Y/ { print "y=" $2 }
        /Width/ { print "width=" $2 } /Height/ { print "height=" $2 }' | tr -d ' ')"
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS)
    case $extents in *=*) IFS=, read -r left right top bottom < <(sed 's/.*= //; s/ //g' <<<"$extents") ;; esac
    import -window root -crop "$((width + left + right))x$((height + top + bottom))+$((x - left))+$((y - top))" \
        +repage "$2"
}

# True when FILE has grown past BYTES.
#   has_grown_past FILE BYTES
has_grown_past() { [ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -gt "$2" ]; }
# Waits (up to a minute) until FILE has grown past BYTES.
#   grown_past FILE BYTES
grown_past() { wait_for 60 has_grown_past "$@"; }
# Waits (up to a minute) until a program's standard error, in FILE, says a message box showed.
#   box_shown FILE
box_shown() { wait_for 60 grep -qE "$BOX_LINE" "$1"; }
