#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks a program's manual page against its --help:
    check-man-options.py PROGRAM PAGE [VERSION]
Every long option that --help names must be described in the page's OPTIONS section and the
other way round; every short option --help names must be there too. With VERSION, the page's
footer (.TH) must carry it. PAGE may be gzip-compressed. Prints each difference; exits 1 if
there is one."""

import gzip
import re
import subprocess
import sys

LONG = re.compile(r"(?<![\w/.-])--[a-z][a-z0-9-]*")
SHORT = re.compile(r"(?<![\w/.-])-[a-zA-Z](?![\w-])")


def page_text(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt", encoding="utf-8") as f:
        return f.read()


def page_options(text):
    """The options tagged in the page's OPTIONS section (the line after each .TP)."""
    options = set()
    in_options = False
    lines = text.split("\n")
    for i, line in enumerate(lines):
        if line.startswith(".SH"):
            in_options = line.split(None, 1)[1:] == ["OPTIONS"]
        elif in_options and line.startswith(".TP") and i + 1 < len(lines):
            tag = re.sub(r"\\f[BIRP]", "", lines[i + 1]).replace("\\-", "-")
            options.update(LONG.findall(tag))
            options.update(SHORT.findall(tag))
    return options


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    program, page = sys.argv[1], sys.argv[2]
    run = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=30)
    if run.returncode != 0:
        sys.exit(f"{program} --help exited with {run.returncode}: {run.stderr}")
    helped = set(LONG.findall(run.stdout)) | set(SHORT.findall(run.stdout))
    text = page_text(page)
    described = page_options(text)
    problems = []
    for option in sorted(helped - described):
        problems.append(f"{option} is in --help but not in the OPTIONS of {page}")
    for option in sorted(o for o in described - helped if o.startswith("--")):
        problems.append(f"{option} is in the OPTIONS of {page} but not in --help")
    if len(sys.argv) == 4:
        footer = next((l for l in text.split("\n") if l.startswith(".TH")), "")
        if sys.argv[3] not in footer or "@" in footer:
            problems.append(f"the footer of {page} lacks version {sys.argv[3]}: {footer}")
    for p in problems:
        print(f"FAIL: {p}", file=sys.stderr)
    if problems:
        sys.exit(1)
    print(f"ok: {page} describes every option of {program} --help: {' '.join(sorted(helped))}")


if __name__ == "__main__":
    main()
