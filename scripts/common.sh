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
    xvfb xauth xdotool fonts-dejavu-core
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
