#!/usr/bin/env bash
# The Debian package: it builds, holds the three programs with their desktop entries and icons, its
# dependencies exist on this Debian, and the downloader unpacked from it runs against stb-sim.
# The package is unpacked into a scratch folder, not installed, so the machine is left as it was.
# usage: package_deb.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
    { cat "$scratch/cpack.log"; fail "cpack failed"; }
deb=$(ls "$scratch"/out/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no package was made"
echo "built $(basename "$deb")"

contents=$(dpkg-deb -c "$deb")
for f in usr/bin/downloader usr/bin/downloader-legacy usr/bin/stb-sim \
         usr/share/applications/downloader.desktop usr/share/applications/downloader-legacy.desktop \
         usr/share/icons/hicolor/scalable/apps/downloader.svg usr/share/icons/hicolor/scalable/apps/downloader-legacy.svg; do
    grep -q " \./$f\$" <<<"$contents" || fail "the package lacks $f"
done

# Every dependency names a package this Debian has.
depends=$(dpkg-deb -f "$deb" Depends)
for dep in $(tr ',' '\n' <<<"$depends" | sed 's/(.*)//; s/ //g'); do
    apt-cache show "$dep" >/dev/null 2>&1 || dpkg -s "$dep" >/dev/null 2>&1 || fail "unknown dependency $dep"
done
echo "depends: $depends"

dpkg-deb -x "$deb" "$scratch/root"
bash "$source/tests/e2e_downloader.sh" "$scratch/root/usr/bin/downloader" "$scratch/root/usr/bin/stb-sim"
