#!/bin/bash
# downloader-report.exe under Wine on the shared folder of report_fixture.sh: the same summary and,
# byte for byte, the same page as the Linux program's for the same files (apart from the paths:
# backslashes, the drive of a file's link), the damaged line named on standard error, and the
# page checked in Chromium as report_browser.sh checks the Linux one.
#   win32_report.sh WINE DOWNLOADER_REPORT_EXE LINUX_DOWNLOADER_REPORT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
wine=$1 exe=$2 linux=$3
[ -x "$linux" ] || { echo "downloader-report of a Linux build is needed at $linux (build the default preset's)"; exit 77; }
source "$here/report_fixture.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "win32_report: $*" >&2; exit 1; }

make_report_fixture "$work"
mapfile -t failed <"$work/failed-starts"
failed_args=()
for start in "${failed[@]}"; do failed_args+=(--failed "$start"); done
cd "$work"

"$wine" "$exe" --summary shared >windows.json 2>windows-summary.err || fail "--summary failed: $(cat windows-summary.err)"
"$wine" "$exe" --out windows.html shared 2>windows.err || fail "the page was not written: $(cat windows.err)"
"$linux" --summary shared >linux.json 2>/dev/null
"$linux" --out linux.html shared 2>/dev/null

# The fixture's paths as the Linux program writes them: shared\bench-b\history.csv (in JSON with
# its backslashes doubled) as shared/bench-b/history.csv, file:///Z:/tmp/... as file:///tmp/...
linux_paths() {
    /usr/bin/python3 -c '
import re, sys
text = open(sys.argv[1], encoding="utf-8", newline="").read()
text = re.sub(r"shared(?:\\\\|\\)(bench-[a-c])(?:\\\\|\\)", r"shared/\1/", text)
sys.stdout.write(re.sub(r"file:///[A-Za-z]:/", "file:///", text))' "$1"
}
cmp <(linux_paths windows.json) linux.json || fail "the summaries differ: $(cat windows.json) and $(cat linux.json)"
cmp <(linux_paths windows.html) linux.html || fail "the pages differ: $(diff <(linux_paths windows.html) linux.html | head -20)"
echo "the summary and the page are the Linux program's ($(wc -c <windows.html) bytes)"
tr -d '\r' <windows.err | grep -qF 'shared\bench-b\history.csv, line 4, cannot be read' ||
    fail "the damaged line is not named on standard error: $(cat windows.err)"

/usr/bin/python3 "$here/report_browser.py" windows.html windows.json "${failed_args[@]}"
