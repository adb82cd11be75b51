#!/bin/bash
# Builds the Windows programs and the protocol suites with mingw-w64 (preset "windows", folder
# build/windows) and runs them, and the Windows serial link's tests, under Wine.
# Usage: windows_suites.sh [SOURCE_DIR]
# Settings (environment): STB_JOBS parallel build and test jobs (default: the number of processors).
set -euo pipefail
root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
jobs=${STB_JOBS:-$(nproc 2>/dev/null || echo 2)}
cd "$root"

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
fi

cmake --preset windows "${launcher[@]}" >/dev/null
cmake --build build/windows --parallel "$jobs"
ctest --test-dir build/windows --output-on-failure --parallel "$jobs"
