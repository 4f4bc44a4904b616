#!/usr/bin/python3
"""The words a page shows, kept by the reader's print of it.

html5lib (Debian's python3-html5lib: scripts/deps bench) reads each page and
the print bench/page_text_audit wrote of it; every word html5lib shows of the
page (text outside script, style, template and noscript, split at blanks and
where a browser sets an element apart: p, br, li, td...) must be among the words it shows of the print. Reports
each page that loses words, with the first of them, and the totals.

    /usr/bin/python3 bench/page_words.py PRINTS   (PRINTS/list.tsv, as
                                                   page_text_audit --prints
                                                   writes it)

Exit status 0 whatever the pages showed; 2 when the list cannot be read.
"""

import os
import sys

import html5lib

HIDDEN = {"script", "style", "template", "noscript"}
# Elements a browser sets apart from the text around them: words on either
# side stay apart. Inline ones (b, a, span) join the words they touch.
APART = {
    "address", "article", "aside", "blockquote", "body", "br", "button", "caption",
    "dd", "details", "dialog", "div", "dl", "dt", "fieldset", "figcaption", "figure",
    "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hr",
    "html", "img", "input", "li", "main", "nav", "ol", "optgroup", "option", "p",
    "pre", "section", "select", "summary", "table", "tbody", "td", "textarea",
    "tfoot", "th", "thead", "title", "tr", "ul",
}
SHOWN_LOST = 8  # lost words named per page


def shown_words(data):
    """The set of words html5lib shows of a page given as bytes."""
    root = html5lib.parse(data, treebuilder="etree", namespaceHTMLElements=False)
    pieces = []
    # Without recursion: a page may nest thousands of elements deep. An entry
    # is a node to enter, or text (its tail, or a blank) to add on leaving.
    stack = [root]
    while stack:
        node = stack.pop()
        if isinstance(node, str):
            pieces.append(node)
            continue
        tag = node.tag
        apart = isinstance(tag, str) and tag in APART
        stack.append((" " if apart else "") + (node.tail or ""))
        # Comments (a function as tag) and doctypes ("<!DOCTYPE>") show
        # nothing of their own; hidden elements nothing inside.
        if not isinstance(tag, str) or tag.startswith("<!") or tag in HIDDEN:
            continue
        pieces.append((" " if apart else "") + (node.text or ""))
        stack.extend(reversed(list(node)))
    return set("".join(pieces).split())


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    prints = sys.argv[1]
    try:
        with open(os.path.join(prints, "list.tsv"), encoding="utf-8",
                  errors="surrogateescape") as f:
            entries = [line.rstrip("\n").split("\t", 1) for line in f if "\t" in line]
    except OSError as e:
        print("cannot read the list: %s" % e, file=sys.stderr)
        return 2
    checked = losing = lost_total = unreadable = 0
    for name, page in entries:
        try:
            page_words = shown_words(read(page))
            print_words = shown_words(read(os.path.join(prints, name)))
        except OSError as e:
            unreadable += 1
            print("unreadable\t%s\t%s" % (page, e))
            continue
        checked += 1
        lost = sorted(page_words - print_words)
        if lost:
            losing += 1
            lost_total += len(lost)
            print("loses %d\t%s\t%s" % (len(lost), page, " ".join(lost[:SHOWN_LOST])))
    print()
    print("%-32s %6d" % ("pages checked", checked))
    print("%-32s %6d" % ("  losing words", losing))
    print("%-32s %6d" % ("  words lost (distinct a page)", lost_total))
    print("%-32s %6d" % ("unreadable", unreadable))
    return 0


if __name__ == "__main__":
    sys.exit(main())
