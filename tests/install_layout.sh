#!/usr/bin/env bash
# cmake --install puts both programs and stb-sim in bin/, with a desktop entry and an icon for each
# program.
# usage: install_layout.sh BUILD_DIR
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
status=0
for f in bin/downloader bin/downloader-legacy bin/stb-sim; do
    [ -x "$prefix/$f" ] || { echo "missing or not executable: $f"; status=1; }
done
for p in downloader downloader-legacy; do
    entry="$prefix/share/applications/$p.desktop"
    [ -f "$entry" ] || { echo "missing: $entry"; status=1; continue; }
    grep -qx "Exec=$p" "$entry" || { echo "$entry does not start $p"; status=1; }
    grep -qx "Icon=$p" "$entry" || { echo "$entry names another icon"; status=1; }
    [ -f "$prefix/share/icons/hicolor/scalable/apps/$p.svg" ] || { echo "missing icon of $p"; status=1; }
done
[ $status -eq 0 ] && echo "installed layout is complete"
exit $status
