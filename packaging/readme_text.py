#!/usr/bin/env python3
"""The README as plain text, for the Windows installer's "Read me" page and README.txt.

usage: readme_text.py README.md OUT.txt

The text stands on its own beside the programs: a link becomes its text (a web address stays in
brackets after it), pictures and tables of pictures are left out, a table becomes a list, and a
part between the comments "<!-- not installed -->" and "<!-- /not installed -->" is left out (what
only those with the repository can use). Characters are ASCII and lines end as Windows' do, so
that the installer's page and Notepad show it as it is.
"""
import re
import sys
import textwrap
import unicodedata

WIDTH = 100
LEAVE_OUT_BEGIN = "<!-- not installed -->"
LEAVE_OUT_END = "<!-- /not installed -->"

ASCII = {
    "\u2014": "-", "\u2013": "-", "\u2192": "->", "\u2190": "<-", "\u2026": "...",
    "\u2018": "'", "\u2019": "'", "\u201c": '"', "\u201d": '"', "\u00a0": " ", "\u00d7": "x",
}

IMAGE = re.compile(r"!\[[^\]]*\]\([^)]*\)")
LINK = re.compile(r"\[([^\]]*)\]\(([^)\s]*)\)")
BOLD = re.compile(r"\*\*(.+?)\*\*")
CODE = re.compile(r"`([^`]*)`")


def to_ascii(text):
    out = []
    for ch in text:
        if ord(ch) < 128:
            out.append(ch)
        elif ch in ASCII:
            out.append(ASCII[ch])
        else:
            plain = unicodedata.normalize("NFKD", ch).encode("ascii", "ignore").decode()
            out.append(plain or "?")
    return "".join(out)


def link_text(match):
    text, target = match.group(1), match.group(2)
    if re.match(r"(https?|mailto):", target) and target not in text:
        return f"{text} ({target})"
    return text


def inline(text):
    text = IMAGE.sub("", text)
    text = LINK.sub(link_text, text)
    text = BOLD.sub(r"\1", text)
    text = CODE.sub(r"\1", text).replace("`", "")  # also a code span that goes on to the next line
    return text.replace("\\|", "|")


def cells(row):
    parts = re.split(r"(?<!\\)\|", row.strip())
    return [inline(p.strip()) for p in parts[1:-1]]


def wrap(text, first, rest):
    """Lines of WIDTH at most, never broken inside a quoted text (the programs' own lines)."""
    kept = re.sub(r'"[^"]*"', lambda m: m.group(0).replace(" ", "\0"), text)
    lines = textwrap.wrap(kept, WIDTH, initial_indent=first, subsequent_indent=rest,
                          break_long_words=False, break_on_hyphens=False)
    return [line.replace("\0", " ") for line in lines]


def table(rows):
    """A table as a list: the first cell of a row, then the others under their column's name."""
    if any(IMAGE.search(r) for r in rows):
        return []
    header = cells(rows[0])
    out = []
    for row in rows[2:]:
        values = cells(row)
        out += wrap(values[0], "- ", "  ")
        for name, value in zip(header[1:], values[1:]):
            out += wrap(f"{name}: {value}", "    ", "      ")
        out.append("")
    return out


def render(markdown):
    lines = markdown.splitlines()
    out = []
    i = 0
    leaving_out = False
    while i < len(lines):
        line = lines[i]
        stripped = line.strip()
        if stripped == LEAVE_OUT_BEGIN:
            leaving_out = True
        elif stripped == LEAVE_OUT_END:
            leaving_out = False
        elif leaving_out or (stripped.startswith("<!--") and stripped.endswith("-->")):
            pass
        elif stripped.startswith("```"):
            i += 1
            while i < len(lines) and not lines[i].strip().startswith("```"):
                out.append("    " + lines[i])
                i += 1
        elif stripped.startswith("|"):
            rows = []
            while i < len(lines) and lines[i].strip().startswith("|"):
                rows.append(lines[i])
                i += 1
            out += table(rows)
            continue
        elif m := re.match(r"(#+)\s+(.*)", line):
            level, title = len(m.group(1)), inline(m.group(2))
            out.append(("#" * level, title))
        else:
            out.append(inline(line).rstrip())
        i += 1
    return finish(out)


def finish(items):
    """Headings underlined; a heading whose part holds no text left out; blank lines at most one."""
    text = []
    for k, item in enumerate(items):
        if isinstance(item, tuple):
            level, title = len(item[0]), item[1]
            rest = next((x for x in items[k + 1:] if not (isinstance(x, str) and x == "")), None)
            if rest is None or (isinstance(rest, tuple) and len(rest[0]) <= level):
                continue
            text += ["", title]
            if level <= 2:
                text.append(("=" if level == 1 else "-") * len(title))
            text.append("")
        else:
            text.append(item)
    result = []
    for line in text:
        if line == "" and (not result or result[-1] == ""):
            continue
        result.append(line)
    while result and result[-1] == "":
        result.pop()
    return to_ascii("\n".join(result) + "\n")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.splitlines()[2])
    with open(sys.argv[1], encoding="utf-8") as f:
        text = render(f.read())
    with open(sys.argv[2], "w", encoding="ascii", newline="\r\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
