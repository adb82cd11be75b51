#!/usr/bin/env python3
"""A terminal's screen as an SVG picture: the text of `tmux capture-pane -e -p` (lines with the
terminal's colour codes) drawn in DejaVu Sans Mono on a dark background, for rsvg-convert to make a
PNG of. Only the codes a screen of the programs uses are known: reset, bold and the eight colours.
usage: terminal_svg.py COLUMNS < screen.txt > screen.svg"""
import html
import re
import sys

COLOURS = {30: "#2e3436", 31: "#ef2929", 32: "#8ae234", 33: "#fce94f", 34: "#729fcf", 35: "#ad7fa8",
           36: "#34e2e2", 37: "#eeeeec"}
FOREGROUND, BACKGROUND = "#d3d7cf", "#1e1e1e"
CELL_W, CELL_H, FONT = 8.4, 18, 14
CODE = re.compile(r"\x1b\[([0-9;]*)m")


def runs(line):
    """The line's pieces of text, each with its colour and weight."""
    colour, bold, at = FOREGROUND, False, 0
    for match in CODE.finditer(line):
        yield line[at:match.start()], colour, bold
        for part in (match.group(1) or "0").split(";"):
            n = int(part or 0)
            if n == 0:
                colour, bold = FOREGROUND, False
            elif n == 1:
                bold = True
            elif n == 22:
                bold = False
            elif n == 39:
                colour = FOREGROUND
            elif 30 <= n <= 37:
                colour = COLOURS[n]
            elif 90 <= n <= 97:
                colour = COLOURS[n - 60]
        at = match.end()
    yield line[at:], colour, bold


def main():
    columns = int(sys.argv[1])
    lines = sys.stdin.read().rstrip("\n").split("\n")
    width, height = columns * CELL_W + 24, len(lines) * CELL_H + 24
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width:.0f}" height="{height:.0f}">',
           f'<rect width="100%" height="100%" rx="6" fill="{BACKGROUND}"/>',
           f'<g font-family="DejaVu Sans Mono" font-size="{FONT}" xml:space="preserve">']
    for row, line in enumerate(lines):
        column = 0
        y = 12 + row * CELL_H + FONT
        for text, colour, bold in runs(line):
            if text:
                weight = ' font-weight="bold"' if bold else ""
                out.append(f'<text x="{12 + column * CELL_W:.1f}" y="{y}" fill="{colour}"{weight}>'
                           f'{html.escape(text)}</text>')
            column += len(text)
    out += ["</g>", "</svg>"]
    print("\n".join(out))


main()
