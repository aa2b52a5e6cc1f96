#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the links of the Markdown pages: check-doc-links.py SOURCE_DIR
Every relative link of README.md, HACKING.md, bench/README.md, docs/*.md and docs/guide/*.md
must lead to a file, and a link to a heading (page.md#heading) to a heading of that page, its
anchor made as GitHub makes it. Prints each broken link; exits 1 if there is one."""

import glob
import os
import re
import sys


def strip_code(text):
    return re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)


def anchors(path):
    found = set()
    with open(path, encoding="utf-8") as f:
        for line in strip_code(f.read()).split("\n"):
            m = re.match(r"^#+ (.*)", line)
            if m:
                title = re.sub(r"[^\w\- ]", "", m.group(1).strip().lower())
                found.add(title.replace(" ", "-"))
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    pages = ["README.md", "HACKING.md", "bench/README.md"]
    pages += [os.path.relpath(p, root) for p in glob.glob(os.path.join(root, "docs", "*.md"))]
    pages += [os.path.relpath(p, root) for p in glob.glob(os.path.join(root, "docs", "guide", "*.md"))]
    pages += [os.path.relpath(p, root) for p in glob.glob(os.path.join(root, "bench", "results", "*.md"))]
    broken = 0
    for page in pages:
        path = os.path.join(root, page)
        with open(path, encoding="utf-8") as f:
            text = strip_code(f.read())
        for link in re.findall(r"\]\(([^)\s]+)\)", text):
            if ":" in link:
                continue  # a web address
            target, _, heading = link.partition("#")
            target = os.path.normpath(os.path.join(os.path.dirname(path), target)) if target else path
            if not os.path.exists(target):
                print(f"FAIL: {page} links to {link}: no such file", file=sys.stderr)
                broken += 1
            elif heading and target.endswith(".md") and heading not in anchors(target):
                print(f"FAIL: {page} links to {link}: no such heading", file=sys.stderr)
                broken += 1
    if broken:
        sys.exit(1)
    print(f"ok: every link of {len(pages)} pages leads somewhere")


if __name__ == "__main__":
    main()
