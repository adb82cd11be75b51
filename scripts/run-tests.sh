#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest (the window tests headless).
#   scripts/run-tests.sh [extra cmake configure arguments]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages
# The deep checks (the suite under ASan and UBSan, a short fuzz run) run as CTest tests too.
build_project -DSTB_DEEP_CHECKS=ON "$@"
say "Running the tests"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$STB_BUILD_DIR" --output-on-failure --parallel "$STB_JOBS"
