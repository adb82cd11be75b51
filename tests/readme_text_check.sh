#!/usr/bin/env bash
# The README as the Windows packages ship it (README.txt, and the installer's "Read me" page):
# plain text that stands on its own beside the programs. No link or picture of the Markdown, no
# marks of it, only ASCII (the installer's page reads a text without a byte-order mark in the
# system's code page), Windows' line ends; the operator's parts there, the repository's left out.
# usage: readme_text_check.sh README.txt
#        readme_text_check.sh --from README.md   (renders it first, as the Windows build does)
set -u
if [ "$1" = --from ]; then
    text=$(mktemp --suffix=.txt)
    trap 'rm -f "$text"' EXIT
    python3 "$(dirname "${BASH_SOURCE[0]}")/../packaging/readme_text.py" "$2" "$text" || { echo "FAIL: no text" >&2; exit 1; }
else
    text=$1
fi
problems=()
[ -s "$text" ] || { echo "FAIL: $text is missing or empty" >&2; exit 1; }
grep -nF '](' "$text" && problems+=("a link of the Markdown")
grep -nE '!\[|\.png|\.svg' "$text" && problems+=("a picture")
grep -nE '`|\*\*|^#|^\|' "$text" && problems+=("Markdown marks")
LC_ALL=C grep -nP '[^\x00-\x7F]' "$text" && problems+=("characters outside ASCII")
[ "$(grep -c $'\r$' "$text")" -eq "$(wc -l <"$text")" ] || problems+=("lines that do not end in CR LF")
for part in "STB Serial DownLoader" "Using the programs" "The serial port" "The record of a session" \
    "What can go wrong" '- box "Error: could not connect.  Check COM port settings"'; do
    tr -d '\r' <"$text" | grep -qxF -- "$part" || problems+=("no line '$part'")
done
grep -nE 'run-demo\.sh|run-tests\.sh|cmake --' "$text" && problems+=("what only the repository can use")
if [ ${#problems[@]} -ne 0 ]; then
    for p in "${problems[@]}"; do echo "FAIL: $text has $p" >&2; done
    exit 1
fi
echo "$text: plain ASCII text with Windows' line ends, no links or pictures, the operator's parts"
