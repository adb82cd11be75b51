#!/usr/bin/env bash
# The FormHost contract on the Win32 window: the test program under Wine on a display of its own,
# its prefix's server started on that display (Wine's desktop lives there) and stopped at the end.
# usage: win32_form_host.sh WINE_ENV_SCRIPT PREFIX TEST_EXE
set -u
source "$(dirname "${BASH_SOURCE[0]}")/win32_e2e_lib.sh"
trap w32_cleanup EXIT
tests=$(realpath "$3")
# shellcheck source=../scripts/wine-env.sh
source "$1"
start_virtual_display || fail "no virtual display"
wine_env_stop "$2"
W32_PREFIX=$2
wine_env_start "$W32_PREFIX" || fail "Wine did not start in $W32_PREFIX"
wine "$tests" --gtest_brief=1
