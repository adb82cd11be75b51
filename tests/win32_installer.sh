#!/usr/bin/env bash
# The Windows packages, as an operator meets them under Wine: cpack makes the installer and the zip
# (both programs and README.txt, the README as plain text); the installer installs silently (/S)
# with Start-menu entries for both programs, the README and the uninstaller, its entry among the
# installed programs, and Explorer's verbs on folders for both programs; the installed
# downloader.exe, started by the verb's command on the operator's folder, then upgrades stb-sim's
# box once, the mode word typed into its window; and the silent uninstaller leaves none of it behind.
# usage: win32_installer.sh WINE_ENV_SCRIPT PREFIX BUILD_DIR STB_SIM
set -u
source "$(dirname "${BASH_SOURCE[0]}")/win32_e2e_lib.sh"
build=$(realpath "$3")
command -v makensis >/dev/null || { echo "makensis (Debian's nsis) is needed to make the installer"; exit 77; }
w32_begin "$1" "$2" "$4"
work=$W32_WORK

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/packages" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log"; fail "cpack failed"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
installer=$work/packages/stb-downloader-$version-win64.exe
zip=$work/packages/stb-downloader-$version-win64.zip
[ "$version" = 3.3.0 ] || fail "the packages are of version '$version', not 3.3.0"
[ -f "$installer" ] && [ -f "$zip" ] || fail "no installer and zip: $(ls "$work/packages")"
for f in README.txt bin/downloader.exe bin/downloader-legacy.exe bin/downloader-cli.exe bin/downloader-legacy-cli.exe \
         bin/downloader-report.exe bin/chart.min.js; do
    unzip -Z1 "$zip" | grep -qxF "stb-downloader-$version-win64/$f" || fail "the zip lacks $f"
done
echo "cpack made $(basename "$installer") and $(basename "$zip")"

# ---- Installed silently where it goes by default. Wine makes no menu entries of the host's.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"
installed="$WINEPREFIX/drive_c/Program Files/STB Downloader"
wine "$installer" /S </dev/null || fail "the installer failed"
for f in bin/downloader.exe bin/downloader-legacy.exe bin/downloader-cli.exe bin/downloader-legacy-cli.exe \
         bin/downloader-report.exe bin/chart.min.js README.txt Uninstall.exe; do
    [ -f "$installed/$f" ] || fail "the installation lacks $f"
done
has_text "STB Serial DownLoader" "$installed/README.txt" || fail "README.txt is not the README"
bash "$(dirname "${BASH_SOURCE[0]}")/readme_text_check.sh" "$installed/README.txt" || fail "README.txt is not plain text of its own"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/STB Serial DownLoader"
for entry in "STB Serial DownLoader" "STB Serial DownLoader for older boxes" "Upgrade report" "Read me" Uninstall; do
    [ -f "$menu/$entry.lnk" ] || fail "the Start menu lacks '$entry': $(ls "$menu")"
done
# "Upgrade report" starts the report with --open; the installed report finds its chart library.
tr -d '\0' <"$menu/Upgrade report.lnk" | grep -q -- 'downloader-report.exe' &&
    tr -d '\0' <"$menu/Upgrade report.lnk" | grep -q -- '--open' || fail "'Upgrade report' does not start downloader-report --open"
mkdir -p "$work/records"
printf 'start (UTC),program,version,mode,port,box,image,image bytes,image SHA-256,bytes sent,outcome,deciding line,duration (s)\r\n2026-12-01 08:00:00.000,downloader,3.3,m,COM1,,image.bin,10,,10,success,done,1.0\r\n' \
    >"$work/records/history.csv"
wine "$installed/bin/downloader-report.exe" --out "$(winepath -w "$work/report.html")" "$(winepath -w "$work/records")" \
    </dev/null >/dev/null 2>&1 && grep -q 'Chart.js v' "$work/report.html" ||
    fail "the installed downloader-report.exe does not write its page with the chart library"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\STB Downloader'
wine reg query "$uninstall_key" /v DisplayVersion 2>/dev/null | tr -d '\r' | grep -q "REG_SZ *$version$" ||
    fail "the installed programs do not list version $version"
echo "installed in C:\\Program Files\\STB Downloader, with its Start-menu entries and its uninstaller"

# Explorer's verbs, for all users: on a folder ("%1") and on the background of an open folder ("%V").
verb_key() { echo "HKLM\\Software\\Classes\\Directory\\$1\\stb-$2"; }
reg_default() { wine reg query "$1" /ve 2>/dev/null | tr -d '\r' | sed -n 's/^ *(Default) *REG_SZ *//p'; }
for program in downloader downloader-legacy; do
    for place in 'shell|%1' 'Background\shell|%V'; do
        key=$(verb_key "${place%|*}" "$program")
        [ "$(reg_default "$key")" = "Upgrade a box with $program" ] || fail "no verb $key: $(wine reg query "$key" 2>&1)"
        command=$(reg_default "$key\\command")
        [ "$command" = "\"C:\\Program Files\\STB Downloader\\bin\\$program.exe\" \"${place#*|}\"" ] ||
            fail "the verb $key runs '$command'"
    done
done
echo "Explorer's verbs 'Upgrade a box with downloader' and '... downloader-legacy' are registered for all users"

# ---- The installed downloader.exe upgrades a box, started by the verb on the operator's folder
# ---- (its command with the folder for "%1", started elsewhere).
w32_app1_files
w32_start_box --box current
command=$(reg_default "$(verb_key shell downloader)\\command")
eval "set -- ${command//%1/$(winepath -w "$work")}"
mkdir -p "$work/elsewhere"
(cd "$work/elsewhere" && exec wine "$@") >"$work/downloader.out" 2>"$work/downloader.err" &
W32_PROGRAM=$!
STB_PIDS+=("$W32_PROGRAM")
W32_WINDOW=$(w32_window "$W32_PROGRAM" "Serial DownLoader") ||
    fail "the window of the verb's command did not show: $(cat "$work/downloader.err")"
type_app1_word "$build" "$W32_WINDOW"
w32_answer_box_and_end downloader "Congraturation! Software Upgrade OK !!!!" 90
w32_same_log downloader "$(downloader_app1_upgrade_log)"
echo "the installed downloader.exe, started by the verb on the folder, upgraded the box"

# ---- Uninstalled silently. The uninstaller runs a copy of itself and returns at once.
wine "$installed/Uninstall.exe" /S </dev/null || fail "the uninstaller failed"
gone() { [ ! -e "$installed" ] && [ ! -e "$menu" ]; }
wait_for 60 gone || fail "left behind: $(find "$installed" "$menu" 2>/dev/null)"
! wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "the installed programs still list it"
for program in downloader downloader-legacy; do
    for place in shell 'Background\shell'; do
        ! wine reg query "$(verb_key "$place" "$program")" >/dev/null 2>&1 ||
            fail "the verb $(verb_key "$place" "$program") is left behind"
    done
done
echo "uninstalled: the folder, the Start-menu entries, the entry among the installed programs and the verbs are gone"
