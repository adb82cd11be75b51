# Shared by the scripts: what a fresh Debian 12 machine needs, and how the project is built.
# Settings (environment):
#   STB_BUILD_DIR  build folder (default: build/default, the "default" preset's)
#   STB_JOBS       parallel build and test jobs (default: the number of processors)

STB_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
STB_BUILD_DIR=${STB_BUILD_DIR:-$STB_ROOT/build/default}
STB_JOBS=${STB_JOBS:-$(nproc 2>/dev/null || echo 2)}

STB_PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-serialport-dev libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb xauth xdotool fonts-dejavu-core libxcb1-dev
    strace lrzsz
    g++-mingw-w64-x86-64-posix wine wine64 googletest python3
    librsvg2-bin
)

say() { printf '\n==> %s\n' "$*"; }

# Installs whatever of STB_PACKAGES is missing (nothing to do when all are there).
install_packages() {
    local missing=()
    for p in "${STB_PACKAGES[@]}"; do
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

# ---- A virtual display, stb-sim and the program's window, for the demo, the end-to-end tests and
# ---- the screenshots.

# Starts a virtual display (Xvfb) on a free number and exports DISPLAY. Its process id is left in
# STB_XVFB_PID. Argument: a file for its messages (default: none).
start_virtual_display() {
    local number_file
    number_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number_file" >"${1:-/dev/null}" 2>&1 &
    STB_XVFB_PID=$!
    for _ in $(seq 100); do [ -s "$number_file" ] && break; sleep 0.1; done
    local number
    number=$(tr -dc 0-9 <"$number_file")
    rm -f "$number_file"
    [ -n "$number" ] || return 1
    export DISPLAY=":$number"
}

# Starts stb-sim and waits for the device it plays the box on, which it leaves in STB_SIM_PORT; its
# process id in STB_SIM_PID.
#   start_stb_sim STB_SIM OUT_FILE LOG_FILE [stb-sim arguments...]
start_stb_sim() {
    local sim=$1 out=$2 log=$3
    shift 3
    "$sim" "$@" >"$out" 2>"$log" &
    STB_SIM_PID=$!
    for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.1; done
    STB_SIM_PORT=$(head -n 1 "$out")
    [ -n "$STB_SIM_PORT" ]
}

# The visible main window of the program with this process id, printed once it is up.
#   find_window PID [SECONDS]
find_window() {
    local pid=$1 limit=${2:-20} window=""
    for _ in $(seq $((limit * 10))); do
        window=$(xdotool search --onlyvisible --pid "$pid" --name "Serial DownLoader" 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && { echo "$window"; return 0; }
        sleep 0.1
    done
    return 1
}

# A hidden word as the build has it (a CMake cache variable such as STB_MODE_KEYWORD_3).
#   hidden_word BUILD_DIR NAME
hidden_word() {
    sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

# Types text into a window as the user does, through the X server. The text is not echoed.
#   type_into_window WINDOW TEXT
type_into_window() {
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    xdotool type --delay 60 "$2"
}
