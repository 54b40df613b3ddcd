#!/usr/bin/env python3
"""Fails when a relative link or picture in the repository's Markdown pages
names a file that is not there, or a section (#anchor) its page does not have.

    doc_links.py SOURCE_DIR
"""
import os
import re
import sys

SKIPPED_FOLDERS = {"build", "node_modules"}
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
FENCE = re.compile(r"^```.*?^```", re.S | re.M)
CODE_SPAN = re.compile(r"`[^`\n]*`")


def markdown_pages(root):
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = [s for s in subfolders if not s.startswith(".") and s not in SKIPPED_FOLDERS]
        for name in files:
            if name.endswith(".md"):
                yield os.path.join(folder, name)


def slug(heading):
    """The anchor a Markdown renderer gives a heading: lower case, spaces
    to hyphens, punctuation other than hyphens and underscores dropped."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def anchors(page):
    with open(page, encoding="utf-8") as f:
        text = FENCE.sub("", f.read())
    return {slug(m.group(1)) for m in re.finditer(r"^#{1,6}\s+(.*?)\s*#*\s*$", text, re.M)}


def broken_links(page):
    with open(page, encoding="utf-8") as f:
        text = CODE_SPAN.sub("", FENCE.sub("", f.read()))
    for target in LINK.findall(text):
        if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I):
            continue  # an address with a scheme: not a file of ours
        path, _, anchor = target.partition("#")
        linked = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
        if not os.path.exists(linked):
            yield f"{target}: no such file"
        elif anchor and linked.endswith(".md") and anchor not in anchors(linked):
            yield f"{target}: no such section"


def main():
    root = sys.argv[1]
    faults = 0
    pages = 0
    for page in sorted(markdown_pages(root)):
        pages += 1
        for fault in broken_links(page):
            print(f"{os.path.relpath(page, root)}: {fault}")
            faults += 1
    print(f"{pages} pages checked, {faults} broken links")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
