# Runs a Windows test program under Wine started with the Korean code page (949). Wine takes its
# code page from the Linux locale, and names files through that locale's character set: the
# locale ko_KR.UTF-8 is made once into the build folder (glibc's localedef, no root needed) and
# found there through LOCPATH.
#   bash win32_code_page.sh LOCALE_DIR PROGRAM [ARGUMENTS...]
set -eu
dir=$1
shift
if [ ! -f "$dir/ko_KR.UTF-8/LC_CTYPE" ]; then
    mkdir -p "$dir"
    localedef -i ko_KR -f UTF-8 "$dir/ko_KR.UTF-8"
fi
LOCPATH=$dir LC_ALL=ko_KR.UTF-8 LANG=ko_KR.UTF-8 exec "$@"
