# A private Wine for the Windows build's tests: one prefix, its server started once and kept up
# (wineserver -p), COM ports pointed at Linux devices, and the server stopped at the end.
#
# Sourced, it defines the functions below. Run as a script it does one of them:
#   bash scripts/wine-env.sh start PREFIX      make the prefix if needed, start its server
#   bash scripts/wine-env.sh stop PREFIX       stop its server (and every program in it)
#   bash scripts/wine-env.sh com1 PREFIX DEV   point COM1 at DEV (a pseudo-terminal), restarting the server
#   bash scripts/wine-env.sh aim PREFIX DEV    aim COM1 at DEV at once, while programs run
#
# Wine makes dosdevices/comN afresh from HKLM\Software\Wine\Ports whenever its server starts, so a
# port is pointed at a device through that key; a link made by hand would not last. Restarting the
# server ends every program of the prefix, so the tests do it once: start points COM1 at the link
# PREFIX/com1, and a test aims that link at its own pseudo-terminal.

# The environment every Wine program of the prefix runs in: no debug output, no questions about
# installing Mono or Gecko.
wine_env_use() {
    export WINEPREFIX="$1"
    export WINEARCH=win64
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
}

# Makes the prefix (the first time, some seconds) and starts its server for good.
wine_env_start() {
    wine_env_use "$1"
    mkdir -p "$(dirname "$WINEPREFIX")"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot -i </dev/null >/dev/null 2>&1 || { echo "wine-env: cannot make the prefix $WINEPREFIX" >&2; return 1; }
        wineserver -w
    fi
    wineserver -p </dev/null >/dev/null 2>&1
    # The first program starts Wine's own services (which make the dosdevices links).
    wine cmd /c exit </dev/null >/dev/null 2>&1
    if [ "$(readlink "$WINEPREFIX/dosdevices/com1")" != "$WINEPREFIX/com1" ]; then
        wine_env_point_com1 "$WINEPREFIX" "$WINEPREFIX/com1"
    fi
}

# Aims COM1 (pointed at PREFIX/com1 by wine_env_start) at a Linux device; the next open of COM1
# reaches it. No restart: programs of the prefix go on running.
wine_env_aim_com1() {
    wine_env_use "$1"
    ln -sfn "$2" "$WINEPREFIX/com1"
}

wine_env_stop() {
    wine_env_use "$1"
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    return 0
}

# Points port N (1 for COM1) at a Linux device and checks that Wine sees it there. Restarts the
# server: run it while no Wine program of the prefix is running.
wine_env_point_com() {
    wine_env_use "$1"
    local n=$2 device=$3
    wine reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /d "$device" /f </dev/null >/dev/null 2>&1 ||
        { echo "wine-env: cannot set COM$n in the registry" >&2; return 1; }
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    wineserver -p </dev/null >/dev/null 2>&1
    wine cmd /c exit </dev/null >/dev/null 2>&1
    local now
    now=$(readlink "$WINEPREFIX/dosdevices/com$n")
    if [ "$now" != "$device" ]; then
        echo "wine-env: COM$n points at '$now', not at $device" >&2
        return 1
    fi
}

wine_env_point_com1() { wine_env_point_com "$1" 1 "$2"; }

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -u
    command=${1:?usage: wine-env.sh start|stop|com1|aim PREFIX [DEVICE]}
    shift
    case $command in
    start) wine_env_start "$@" ;;
    stop) wine_env_stop "$@" ;;
    com1) wine_env_point_com1 "$@" ;;
    aim) wine_env_aim_com1 "$@" ;;
    *) echo "wine-env: unknown command $command" >&2; exit 2 ;;
    esac
fi
