#!/usr/bin/env bash
# The whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer (the "sanitize"
# preset) and run through CTest, headless. Any finding fails the test that made it.
# Settings (environment): STB_SANITIZE_BUILD_DIR (default build/sanitize), STB_JOBS.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build=${STB_SANITIZE_BUILD_DIR:-$STB_ROOT/build/sanitize}
say "Building with ASan and UBSan in $build"
cmake --preset sanitize -S "$STB_ROOT" -B "$build" >/dev/null
cmake --build "$build" --parallel "$STB_JOBS"

say "Running the tests under ASan and UBSan"
export QT_QPA_PLATFORM=offscreen
# Leaks inside the system's libraries (fonts, the desktop glue) are theirs, not ours: they are
# listed in the suppressions file; every other leak fails.
export ASAN_OPTIONS="detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$STB_ROOT/tests/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
# The package and install layout are about packaging, not code: the default build checks them. One
# test at a time: the programs under the sanitizers are slow, and the window tests wait on them.
ctest --test-dir "$build" --output-on-failure -E '^(package_deb|install_layout)$'
