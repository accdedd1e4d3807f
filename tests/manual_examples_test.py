#!/usr/bin/python3
"""The examples of the manual pages, run through the programs.

An example is a dialogue's screen: each line after a bar, what the user
types in bold, and a key pressed in italics, as [key], after the line it
answers. Every example, as `man` shows it and as its HTML page
(scripts/man_html.sh) shows it, is typed into the real program at a
pseudo-terminal, each typed line and key once the program waits for it
(tests/harness/type_at_waits), and what the terminal then shows must be the
example's lines, blank lines included. Every page has at least one
example, and both renderings show the same ones.

    manual_examples_test.py <build folder> <type_at_waits>

Exits 77 (skipped) where man or mandoc is missing.
"""

import difflib
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
BAR = "\u2502"
# The keys an example may name; any other [key] is the one character.
NAMED_KEYS = {"Enter": "\n", "Space": " "}


def man_examples(page):
    """The examples of a page as man shows it: lists of lines, each a list of
    (character, style) pairs, style "b" for bold, "i" for italics, "" for
    neither. man keeps the terminal's overstrikes: c BS c is bold, _ BS c
    underlined, which is how a terminal shows italics."""
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80", MAN_KEEP_FORMATTING="1")
    shown = subprocess.run(["man", "-l", page], env=env, check=True, capture_output=True).stdout
    lines = []
    for raw in shown.decode("utf-8").split("\n"):
        line, at = [], 0
        while at < len(raw):
            if at + 2 < len(raw) and raw[at + 1] == "\b":
                line.append((raw[at + 2], "i" if raw[at] == "_" else "b"))
                at += 3
            else:
                line.append((raw[at], ""))
                at += 1
        lines.append(line)
    text = ["".join(c for c, _ in line) for line in lines]
    if "EXAMPLES" not in text:
        return []
    start = text.index("EXAMPLES") + 1
    end = next((n for n in range(start, len(text)) if text[n] and not text[n][0].isspace()), len(text))
    examples, current = [], []
    for line, plain in zip(lines[start:end], text[start:end]):
        indent = len(plain) - len(plain.lstrip())
        if plain.lstrip().startswith(BAR):
            current.append(line[indent:])
        elif current:
            examples.append(current)
            current = []
    return examples + ([current] if current else [])


def html_examples(page):
    """The examples of an HTML page, in the same form: the <pre> blocks of its
    EXAMPLES section, with <b> and <i> as the styles. Any other markup in
    them is an error, as is a block whose lines lack the bar."""
    with open(page, encoding="utf-8") as source:
        text = source.read()
    section = re.search(r'id="EXAMPLES".*?(?=<h1 |</body>)', text, re.S)
    if not section:
        return []
    examples = []
    for block in re.findall(r"<pre>(.*?)</pre>", section.group(0), re.S):
        lines, line, style = [], [], ""
        for token in re.split(r"(<[^>]*>)", block):
            if token in ("<b>", "<i>"):
                style = token[1]
            elif token in ("</b>", "</i>"):
                style = ""
            elif token.startswith("<"):
                raise ValueError(f"{page}: markup {token} in an example")
            else:
                for c in html.unescape(token):
                    if c == "\n":
                        lines.append(line)
                        line = []
                    else:
                        line.append((c, style))
        lines.append(line)
        examples.append(lines)
    return examples


def dialogue(example):
    """What an example shows: the screen's lines, and the items typed (each
    typed line with its Enter, each key) in order."""
    rows, items = [], []
    for line in example:
        if not line or line[0][0] != BAR:
            raise ValueError(f"a line without the bar: {''.join(c for c, _ in line)!r}")
        text = "".join(c for c, _ in line[1:])
        styles = "".join(s or "-" for _, s in line[1:])
        key = re.search(r"\s*(i+)$", styles)
        name = None
        if key:
            name = text[key.start(1):]
            if not re.fullmatch(r"\[.+\]", name):
                raise ValueError(f"italics that are not a key: {text!r}")
            text, styles = text[: key.start()], styles[: key.start()]
        if "i" in styles:
            raise ValueError(f"italics before the end of a line: {text!r}")
        bold = [n for n, s in enumerate(styles) if s == "b"]
        if bold:
            items.append(text[bold[0] : bold[-1] + 1] + "\n")
        if name:
            name = name[1:-1]
            items.append(NAMED_KEYS.get(name, name))
        rows.append(text.rstrip())
    return rows, items


def main():
    build, type_at_waits = sys.argv[1:]
    missing = [tool for tool in ("man", "mandoc") if shutil.which(tool) is None]
    if missing:
        print(f"skipped: no {' or '.join(missing)} to render the pages")
        sys.exit(77)
    with open(os.path.join(build, "programs.txt")) as listing:
        programs = listing.read().split()
    failures = 0
    with tempfile.TemporaryDirectory() as pages:
        subprocess.run([os.path.join(SOURCE, "scripts", "man_html.sh"), build, pages], check=True)
        for program in programs:
            try:
                shown = [dialogue(e) for e in man_examples(os.path.join(build, "man", f"{program}.1"))]
                in_html = [dialogue(e) for e in html_examples(os.path.join(pages, f"{program}.1.html"))]
            except ValueError as error:
                print(f"FAIL {program}: {error}")
                failures += 1
                continue
            if not shown:
                print(f"FAIL {program}: man shows no example")
                failures += 1
                continue
            if in_html != shown:
                print(f"FAIL {program}: the HTML page's examples are not man's")
                print("\n".join(difflib.unified_diff(
                    [repr(d) for d in shown], [repr(d) for d in in_html], "man", "HTML", lineterm="")))
                failures += 1
                continue
            for number, (rows, items) in enumerate(shown, 1):
                run = subprocess.run(
                    [type_at_waits, os.path.join(build, program, program), *items],
                    check=False, capture_output=True)
                if run.returncode != 0:
                    print(f"FAIL {program}, example {number}, typed {items!r}: {run.stderr.decode().strip()}")
                    failures += 1
                    continue
                # The lines the terminal shows, as Latin-1 (the programs write it).
                got = run.stdout.decode("latin-1").split("\n")[:-1]
                if got == rows:
                    print(f"ok   {program}, example {number}: {len(rows)} lines")
                else:
                    print(f"FAIL {program}, example {number}, typed {items!r}:")
                    print("\n".join(difflib.unified_diff(rows, got, "the page", "the program", lineterm="")))
                    failures += 1
    sys.exit(1 if failures else 0)


main()
