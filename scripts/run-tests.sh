#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, in named steps, one after the other:
#   install          the Debian packages of scripts/common.sh that are missing
#   build            the "default" preset, in STB_BUILD_DIR
#   tests            every CTest test of that build but the package's and the Windows build's (the
#                    window tests headless)
#   real drivers     the programs against the kernel's own UART and USB adapter drivers, in a
#                    QEMU guest (tests/guest/real_drivers.sh)
#   windows          the Windows programs and suites, cross-built with mingw-w64 and run under Wine
#   sanitized tests  the suite again under ASan and UBSan (scripts/run-sanitized-tests.sh)
#   fuzz             a short fuzz run of every target (scripts/run-fuzz.sh)
#   package          the install layout and the Debian package, installed and used once
# Each step is announced; the first that fails stops the run and is named ("step 'fuzz' failed").
#   scripts/run-tests.sh [STEP...] [-DVAR=VALUE...]   (no step named: all of them; -D...: configure
#                                                      arguments for the build)
# Settings (environment): STB_FUZZ_SECONDS per fuzz target (default 12), and those of
# scripts/common.sh.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

all_steps=(install build tests "real drivers" windows "sanitized tests" fuzz package)
steps=()
configure=()
for arg in "$@"; do
    case "$arg" in
        -*) configure+=("$arg") ;;
        *) steps+=("$arg") ;;
    esac
done
[ ${#steps[@]} -gt 0 ] || steps=("${all_steps[@]}")

run_ctest() {
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$STB_BUILD_DIR" --output-on-failure --parallel "$STB_JOBS" "$@"
}
run_step() {
    case "$1" in
        install) install_packages ;;
        build) build_project "${configure[@]}" ;;
        tests) run_ctest -E '^(package_deb|install_layout|windows_suites)$' ;;
        "real drivers") bash "$STB_ROOT/tests/guest/real_drivers.sh" "$STB_BUILD_DIR" ;;
        windows) run_ctest -R '^windows_suites$' --no-tests=error ;;
        "sanitized tests") bash "$STB_ROOT/scripts/run-sanitized-tests.sh" ;;
        fuzz) bash "$STB_ROOT/scripts/run-fuzz.sh" "${STB_FUZZ_SECONDS:-12}" ;;
        package) run_ctest -R '^(package_deb|install_layout)$' ;;
        *) echo "unknown step '$1'; the steps: install, build, tests, real drivers, windows, sanitized tests, fuzz, package" >&2; return 2 ;;
    esac
}

passed=0
for step in "${steps[@]}"; do
    printf '\n==== step %s\n' "'$step'"
    started=$SECONDS
    # In a subshell of its own, out of any condition, so that its first failing command ends it.
    set +e
    (set -e; run_step "$step")
    status=$?
    set -e
    if [ $status -ne 0 ]; then
        echo "step '$step' failed"
        echo "steps: $passed passed, 1 failed"
        exit 1
    fi
    passed=$((passed + 1))
    echo "step '$step' passed ($((SECONDS - started)) s)"
done
echo "steps: $passed passed, 0 failed"
