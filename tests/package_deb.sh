#!/usr/bin/env bash
# The Debian package: it builds; it holds the three programs with their desktop entries and icons;
# its dependencies name packages this Debian has, and with everything they pull in they carry every
# library the programs load, the X11 platform plugin of Qt included; and the downloader from the
# package upgrades stb-sim's box once, end to end in a real window.
# In CI (CI=true, as root, on a throwaway machine) the package is really installed with apt, which
# resolves its dependencies, and removed again afterwards; elsewhere it is unpacked into a scratch
# folder, so that a developer's machine is left as it was.
# usage: package_deb.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
scratch=$(mktemp -d)
installed_here=""
cleanup() {
    if [ -n "$installed_here" ]; then
        DEBIAN_FRONTEND=noninteractive apt-get remove -y stb-downloader >/dev/null 2>&1 || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
    { cat "$scratch/cpack.log"; fail "cpack failed"; }
deb=$(ls "$scratch"/out/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no package was made"
echo "built $(basename "$deb")"

contents=$(dpkg-deb -c "$deb")
for f in usr/bin/downloader usr/bin/downloader-legacy usr/bin/downloader-report usr/bin/stb-sim \
         usr/share/stb-downloader/chart.min.js usr/share/applications/downloader-report.desktop \
         usr/share/applications/downloader.desktop usr/share/applications/downloader-legacy.desktop \
         usr/share/icons/hicolor/scalable/apps/downloader.svg usr/share/icons/hicolor/scalable/apps/downloader-legacy.svg; do
    grep -q " \./$f\$" <<<"$contents" || fail "the package lacks $f"
done

# Every dependency names a package this Debian has.
depends=$(dpkg-deb -f "$deb" Depends)
deps=$(tr ',' '\n' <<<"$depends" | sed 's/(.*)//; s/ //g')
for dep in $deps; do
    apt-cache show "$dep" >/dev/null 2>&1 || dpkg -s "$dep" >/dev/null 2>&1 || fail "unknown dependency $dep"
done
echo "depends: $depends"

# What a fresh machine gets with the package: its dependencies and all that they depend on.
apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces --no-enhances \
    $deps 2>/dev/null | grep -v '^ ' | sed 's/:.*//' | sort -u >"$scratch/pulled-in"
[ -s "$scratch/pulled-in" ] || fail "apt knows nothing of the dependencies (apt-get update needed?)"
# The package that holds a file, also under the other spelling of a merged /usr.
owner() {
    local f=$1
    dpkg -S "$f" 2>/dev/null && return 0
    case "$f" in
        /usr/lib/*) dpkg -S "${f#/usr}" 2>/dev/null ;;
        /lib/*) dpkg -S "/usr$f" 2>/dev/null ;;
        *) return 1 ;;
    esac
}
dpkg-deb -x "$deb" "$scratch/root"
xcb_plugin=$(dpkg -L libqt6gui6 2>/dev/null | grep '/platforms/libqxcb\.so$' | head -n 1)
[ -n "$xcb_plugin" ] || fail "Qt's X11 platform plugin is not where this Debian keeps it"
missing=""
for elf in "$scratch"/root/usr/bin/* "$xcb_plugin"; do
    ldd "$elf" | sed -n 's/.*=> \(\/[^ ]*\) .*/\1/p'
done | sort -u >"$scratch/loaded"
while read -r lib; do
    pkg=$(owner "$lib" | head -n 1 | sed 's/:.*//') || true
    [ -n "$pkg" ] || { missing+=" $lib(no package)"; continue; }
    grep -qx "$pkg" "$scratch/pulled-in" || missing+=" $lib($pkg)"
done <"$scratch/loaded"
grep -qx libqt6gui6 "$scratch/pulled-in" || missing+=" $xcb_plugin(libqt6gui6)"
[ -z "$missing" ] || fail "libraries the programs load that the dependencies do not bring:$missing"
echo "the dependencies bring every library the three programs and Qt's X11 plugin load"

if [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ]; then
    dpkg -s stb-downloader >/dev/null 2>&1 && fail "stb-downloader is installed already; not touching it"
    installed_here=yes
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb" >"$scratch/apt.log" 2>&1 ||
        { cat "$scratch/apt.log"; fail "apt-get install of the package failed"; }
    bin=/usr/bin
    [ -f /usr/share/applications/downloader.desktop ] || fail "the desktop entry was not installed"
    echo "installed with apt-get: $(dpkg -s stb-downloader | sed -n 's/^Version: //p')"
else
    bin=$scratch/root/usr/bin
    echo "unpacked (not installed: that is done in CI only)"
fi
bash "$source/tests/e2e_downloader_typed.sh" "$build" "$bin/downloader" "$bin/stb-sim"
