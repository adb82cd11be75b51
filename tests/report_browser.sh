#!/bin/bash
# downloader-report's page in a real browser (Chromium, headless): on a shared folder of three
# benches (report_fixture.sh) and on an empty history, no script error, every chart drawn, the
# totals those of --summary, the failed and stopped attempts listed (report_browser.py).
#   report_browser.sh DOWNLOADER_REPORT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
report=$1
source "$here/report_fixture.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_report_fixture "$work"
mapfile -t failed <"$work/failed-starts"
failed_args=()
for start in "${failed[@]}"; do failed_args+=(--failed "$start"); done

echo "a shared folder of three benches"
"$report" --summary "$work/shared" >"$work/summary.json" 2>"$work/summary.err"
"$report" --out "$work/page.html" "$work/shared" 2>"$work/page.err"
cat "$work/summary.json"
# The damaged line is named on standard error, and on the page.
grep -q 'bench-b/history.csv, line 4, cannot be read' "$work/page.err" || { cat "$work/page.err"; exit 1; }
grep -q 'bench-b/history.csv, line 4: ' "$work/page.html"
/usr/bin/python3 "$here/report_browser.py" "$work/page.html" "$work/summary.json" "${failed_args[@]}"

echo "an empty history"
mkdir -p "$work/empty"
printf '%s\r\n' "$REPORT_OLD_HEADER" >"$work/empty/history.csv"
"$report" --summary "$work/empty" >"$work/empty.json"
"$report" --out "$work/empty.html" "$work/empty"
/usr/bin/python3 "$here/report_browser.py" "$work/empty.html" "$work/empty.json"
