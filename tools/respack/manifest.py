#!/usr/bin/env python3
"""Writes the stub's manifest as it goes into the program: without its
comments and without the blanks between elements, which Windows does not
need and the stub's size budget cannot spare.  Checks that the result is
well-formed XML and still says what the program needs.

usage: manifest.py IN.xml OUT.manifest
"""
import re
import sys
import xml.etree.ElementTree as ElementTree

ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"


def compact(text):
    text = re.sub(r"<!--.*?-->", "", text, flags=re.S)
    text = re.sub(r">\s+<", "><", text.strip())
    return text


def main():
    source, output = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as f:
        text = compact(f.read())
    root = ElementTree.fromstring(text.encode("utf-8"))
    levels = root.findall(".//%srequestedExecutionLevel" % ASM_V3)
    if len(levels) != 1:
        sys.exit("%s: needs exactly one requestedExecutionLevel (mksfx rewrites it)" % source)
    with open(output, "wb") as f:
        f.write(text.encode("utf-8"))


if __name__ == "__main__":
    main()
