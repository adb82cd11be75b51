#!/usr/bin/env bash
# Runs a command on a virtual X display of its own (Xvfb), with Qt on the X platform.
# usage: under_xvfb.sh COMMAND [ARGUMENTS...]
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
command -v Xvfb >/dev/null || { echo "Xvfb is not installed"; exit 1; }
trap stop_started EXIT
start_virtual_display || { echo "no virtual display could be started"; exit 1; }
export QT_QPA_PLATFORM=xcb
"$@"
