#!/usr/bin/env bash
# cmake --install puts both programs, downloader-report and stb-sim in bin/, with a desktop entry and
# an icon for each program; the report's chart library in share/stb-downloader/, where the installed
# downloader-report finds it and puts it into its page.
# usage: install_layout.sh BUILD_DIR
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
status=0
for f in bin/downloader bin/downloader-legacy bin/downloader-report bin/stb-sim; do
    [ -x "$prefix/$f" ] || { echo "missing or not executable: $f"; status=1; }
done
for p in downloader downloader-legacy; do
    entry="$prefix/share/applications/$p.desktop"
    [ -f "$entry" ] || { echo "missing: $entry"; status=1; continue; }
    grep -qx "Exec=$p %F" "$entry" || { echo "$entry does not start $p in the folder it is given"; status=1; }
    grep -qx "Icon=$p" "$entry" || { echo "$entry names another icon"; status=1; }
    [ -f "$prefix/share/icons/hicolor/scalable/apps/$p.svg" ] || { echo "missing icon of $p"; status=1; }
done
entry="$prefix/share/applications/downloader-report.desktop"
grep -qx "Exec=downloader-report --open" "$entry" || { echo "$entry does not open the report"; status=1; }
[ -f "$prefix/share/stb-downloader/chart.min.js" ] || { echo "missing: share/stb-downloader/chart.min.js"; status=1; }
mkdir "$prefix/records"
printf 'start (UTC),program,version,mode,port,box,image,image bytes,image SHA-256,bytes sent,outcome,deciding line,duration (s)\r\n2026-12-01 08:00:00.000,downloader,3.3,m,COM1,,image.bin,10,,10,success,done,1.0\r\n' \
    >"$prefix/records/history.csv"
"$prefix/bin/downloader-report" --out - "$prefix/records" | grep -q 'Chart.js v' ||
    { echo "the installed downloader-report does not put the chart library into its page"; status=1; }
[ $status -eq 0 ] && echo "installed layout is complete"
exit $status
