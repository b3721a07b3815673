#!/usr/bin/env python3
"""Writes the man page mksfx.1 from docs/mksfx.md.

Usage: man_page.py --version V --changelog FILE docs/mksfx.md OUT.1

The reference in docs/mksfx.md is the one source: the man page is made from
it at build time, so the two say the same.  Its Markdown is a small, regular
subset, and anything else is an error here rather than a page that renders
wrong:

    # mksfx(1) — summary          the title line: NAME
    ## SECTION, ### Subsection    .SH, .SS
    `term` ...                    a definition (.TP): the next line starts
    : text                        with ": ", its continuation lines with
                                  two spaces
    - item                        a bullet list, continued with two spaces
    | a | b |                     a table of two columns: each row a .TP
        code                      four spaces: shown as it is (.nf)
    `code`, **bold**              bold; in a definition's term the options
                                  are bold and what they take is italic

The page is dated by the changelog's latest entry, so the same sources give
the same page.
"""
import argparse
import email.utils
import re
import sys


class FormatError(Exception):
    pass


def escape(text):
    """Text as roff reads it: backslashes doubled in its own form, and every
    character beyond ASCII by its code point, which every output device
    groff has knows."""
    out = []
    for c in text.replace("\\", "\\e"):
        if c == "\u2014":
            out.append("\\(em")
        elif ord(c) > 0x7E:
            out.append("\\[u%04X]" % ord(c))
        else:
            out.append(c)
    return "".join(out)


def code(text, term):
    """A code span: bold, with minus signs that copy as minus signs; in a
    definition's term, an option's argument is italic."""
    if not term:
        return "\\fB\\%" + escape(text).replace("-", "\\-") + "\\fR"
    words = []
    for word in text.split(" "):
        font = "\\fB" if word.startswith("-") else "\\fI"
        words.append(font + "\\%" + escape(word).replace("-", "\\-") + "\\fR")
    return " ".join(words)


def inline(text, term=False):
    """A line of prose with its code spans and bold text."""
    parts = re.split(r"(`[^`]*`|\*\*[^*]+\*\*)", text)
    out = []
    for part in parts:
        if part.startswith("`") and part.endswith("`") and len(part) > 1:
            out.append(code(part[1:-1], term))
        elif part.startswith("**") and part.endswith("**") and len(part) > 4:
            out.append("\\fB" + escape(part[2:-2]) + "\\fR")
        else:
            if "`" in part or "**" in part:
                raise FormatError("an unclosed code span or bold text: " + text)
            out.append(escape(part))
    return "".join(out)


def line(text):
    """One line of roff text: a line that starts with a dot or a quote
    would be read as a request."""
    return "\\&" + text if text[:1] in (".", "'") else text


def text_lines(lines, term=False):
    return [line(inline(l.strip(), term)) for l in lines]


def continued(lines, i, indent):
    """The lines from i on that continue a block: those indented by indent."""
    j = i
    while j < len(lines) and lines[j].startswith(indent) and lines[j].strip():
        j += 1
    return j


def cells(row):
    """The cells of a table row; a bar inside a code span is text."""
    parts = re.findall(r"(?:`[^`]*`|[^|`])+|\|", row.strip())
    out, cell = [], ""
    for p in parts[1:]:
        if p == "|":
            out.append(cell.strip())
            cell = ""
        else:
            cell += p
    return out


def is_term(lines, i):
    """Whether line i is a definition's term: the next line defines it."""
    return i + 1 < len(lines) and lines[i + 1].startswith(": ")


def convert(markdown):
    lines = markdown.splitlines()
    if not lines or not lines[0].startswith("# "):
        raise FormatError("the first line must be the title: # name(1) — summary")
    match = re.match(r"# (\S+)\((\d)\) — (.+)$", lines[0])
    if not match:
        raise FormatError("the title line must read: # name(1) — summary")
    name, section, summary = match.groups()
    out = [".SH NAME", "%s \\- %s" % (escape(name), escape(summary))]
    i = 1
    while i < len(lines):
        l = lines[i]
        if not l.strip():
            i += 1
        elif l.startswith("### "):
            out.append(".SS " + inline(l[4:].strip()))
            i += 1
        elif l.startswith("## "):
            out.append(".SH " + inline(l[3:].strip()))
            i += 1
        elif l.startswith("#"):
            raise FormatError("line %d: only ## and ### headings go below the title" % (i + 1))
        elif l.startswith("    "):
            j = i
            while j < len(lines) and (lines[j].startswith("    ") or not lines[j].strip()):
                j += 1
            while not lines[j - 1].strip():
                j -= 1
            out += [".PP", ".RS 4", ".nf"]
            out += [line(escape(c[4:]).replace("-", "\\-")) for c in lines[i:j]]
            out += [".fi", ".RE"]
            i = j
        elif l.startswith("- "):
            out.append(".PP" if not out[-1].startswith(".IP") else ".IP")
            while i < len(lines) and lines[i].startswith("- "):
                j = continued(lines, i + 1, "  ")
                out.append(".IP \\(bu 2")
                out += text_lines([lines[i][2:]] + lines[i + 1:j])
                i = j
            out.append(".PP")
        elif l.startswith("|"):
            j = i
            while j < len(lines) and lines[j].startswith("|"):
                j += 1
            rows = [cells(r) for r in lines[i:j]]
            if len(rows) < 3 or any(len(r) != 2 for r in rows) or \
                    not re.fullmatch(r"-+", rows[1][0]):
                raise FormatError("line %d: a table has a heading, a rule and rows of two "
                                  "columns" % (i + 1))
            for tag, text in rows[2:]:
                out += [".TP", line(inline("`%s`" % tag.strip("`"))), line(inline(text))]
            out.append(".PP")
            i = j
        elif is_term(lines, i):
            j = continued(lines, i + 2, "  ")
            out += [".TP"] + text_lines([l], term=True)
            out += text_lines([lines[i + 1][2:]] + lines[i + 2:j])
            i = j
        elif l.startswith(":") or l.startswith(" "):
            raise FormatError("line %d: an indented line outside a definition or list" % (i + 1))
        else:
            j = i + 1
            while j < len(lines) and lines[j].strip() and not lines[j].startswith(
                    ("#", "- ", "|", "    ")) and not is_term(lines, j):
                j += 1
            out.append(".PP")
            out += text_lines(lines[i:j])
            i = j
    return name, section, out


def changelog_entry(path):
    """The version and date of the changelog's latest entry."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    version = re.match(r"\S+ \(([^)]+)\)", text)
    trailer = re.search(r"^ -- .+>  (.+)$", text, re.M)
    if not version or not trailer:
        raise FormatError(path + ": no entry in the changelog's format")
    date = email.utils.parsedate_to_datetime(trailer.group(1))
    return version.group(1), date.strftime("%Y-%m-%d")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--changelog", required=True)
    parser.add_argument("markdown")
    parser.add_argument("output")
    args = parser.parse_args()
    try:
        logged, date = changelog_entry(args.changelog)
        if logged != args.version:
            raise FormatError("%s: the latest entry is %s, the build's version %s"
                              % (args.changelog, logged, args.version))
        with open(args.markdown, encoding="utf-8") as f:
            name, section, body = convert(f.read())
    except FormatError as e:
        sys.exit("man_page.py: %s: %s" % (args.markdown, e))
    head = ['.\\" Generated by tools/mksfx/cli/man_page.py from docs/mksfx.md: edit that file.',
            '.TH %s %s %s "Quarvo Self-Extractor %s" "User Commands"'
            % (name.upper(), section, date, args.version)]
    page = "\n".join(head + body) + "\n"
    with open(args.output, "w", encoding="ascii") as f:
        f.write(page)


if __name__ == "__main__":
    main()
