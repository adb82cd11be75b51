#!/bin/bash
# Runs the Windows serial link's tests under Wine against a pseudo-terminal that Wine shows as COM1.
# Usage: win32_serial_link.sh WINE_ENV_SCRIPT PREFIX TESTS_EXE [gtest arguments]
set -u
wine_script=$1 prefix=$2 exe=$3
shift 3
# shellcheck source=../scripts/wine-env.sh
source "$wine_script"
wine_env_use "$prefix"

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
peer=
finish() {
    [ -n "$peer" ] && kill "$peer" 2>/dev/null && wait "$peer" 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT

# The peer offers its line at a link of its own; COM1 is aimed at that link, so the lines it offers
# after each hang-up are COM1 too.
mkfifo "$work/said"
python3 "$here/win32_serial_peer.py" "$work/line" >"$work/said" &
peer=$!
exec 3<"$work/said"
if ! read -r -t 10 first <&3 || [ "${first%% *}" != ready ]; then
    echo "the peer did not start" >&2
    exit 1
fi
cat <&3 >/dev/null &
wine_env_aim_com1 "$prefix" "$work/line"
wine "$exe" "$@"
