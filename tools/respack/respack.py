#!/usr/bin/env python3
"""Packs the program's resources into a generated C++ source file.

Inputs (resources/): the message catalogue texts (messages.txt) and the
three dialog templates (main_dialog.txt, password_dialog.txt,
progress_dialog.txt), all readable source.  Output: the catalogue as the
program loads it (texts 0..54 zero-terminated in index order, then the main
dialog template, then the progress window's), its CatalogueOffsets, and the
raw Deflate forms of the catalogue and of the password dialog template.
The plain forms are emitted too, for tests.

usage: respack.py MESSAGES MAIN_DIALOG PASSWORD_DIALOG PROGRESS_DIALOG OUT.cpp
"""
import os
import shlex
import struct
import sys
import zlib

ENTRIES = 57
TEMPLATE_INDEX = 55  # the main dialog's; the progress window's follows it
# Predefined window classes of a dialog template item, by ordinal.
CLASS_ATOMS = {"button": 0x80, "edit": 0x81, "static": 0x82}
WS_CHILD_VISIBLE = 0x50000000


def unescape(text):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            if n == "n":
                out.append("\n")
                i += 2
                continue
            if n in "\\\"":
                out.append(n)
                i += 2
                continue
        out.append(c)
        i += 1
    return "".join(out)


def read_messages(path):
    texts = [""] * TEMPLATE_INDEX
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            index, _, text = line.partition("|")
            texts[int(index)] = unescape(text)
    return texts


def wide(text):
    return text.encode("utf-16-le") + b"\0\0"


def pad4(block):
    while len(block) % 4:
        block += b"\0"


def read_template(path):
    """Builds a standard (non-extended) in-memory dialog template."""
    dialog = None
    controls = []
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            # shlex keeps backslashes inside quotes for unescape() to read.
            lexer = shlex.shlex(line, posix=True)
            lexer.whitespace_split = True
            lexer.escapedquotes = ""
            lexer.escape = ""
            words = list(lexer)
            if words[0] == "dialog":
                dialog = dict(w.split("=", 1) for w in words[1:])
            elif words[0] == "control":
                if len(words) != 9:
                    sys.exit("%s:%d: a control has 8 fields" % (path, number))
                controls.append(words[1:])
            else:
                sys.exit("%s:%d: unknown line" % (path, number))
    if dialog is None:
        sys.exit("%s: no dialog line" % path)

    out = bytearray()
    out += struct.pack("<IIH4h", int(dialog["style"], 0), 0, len(controls),
                       int(dialog["x"]), int(dialog["y"]), int(dialog["cx"]),
                       int(dialog["cy"]))
    out += b"\0\0"  # no menu
    out += b"\0\0"  # default dialog class
    out += wide(unescape(dialog["caption"]))
    out += struct.pack("<H", int(dialog["font"]))
    out += wide(dialog["face"])
    for ident, cls, x, y, cx, cy, style, text in controls:
        style = int(style, 0)
        if style & WS_CHILD_VISIBLE != WS_CHILD_VISIBLE:
            sys.exit("%s: control %s is not WS_CHILD | WS_VISIBLE" % (path, ident))
        pad4(out)
        out += struct.pack("<II4hH", style, 0, int(x), int(y), int(cx), int(cy),
                           int(ident))
        if cls in CLASS_ATOMS:
            out += struct.pack("<HH", 0xFFFF, CLASS_ATOMS[cls])
        else:
            out += wide(cls)
        out += wide(unescape(text))
        out += b"\0\0"  # no creation data
    return bytes(out)


def raw_deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15, 9)
    return c.compress(data) + c.flush()


def c_array(name, data):
    rows = []
    for i in range(0, len(data), 16):
        rows.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 16]) + ",")
    return "extern const unsigned char %s[] = {\n%s\n};\n" % (name, "\n".join(rows))


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    messages_path, main_path, password_path, progress_path, out_path = sys.argv[1:6]
    texts = read_messages(messages_path)
    offsets = []
    block = bytearray()
    for text in texts:
        offsets.append(len(block))
        block += text.encode("ascii") + b"\0"
    templates = []
    for path in (main_path, progress_path):
        offsets.append(len(block))
        templates.append((len(block), path))
        block += read_template(path)
    password = read_template(password_path)
    packed = raw_deflate(bytes(block))
    packed_password = raw_deflate(password)
    with open(out_path, "w") as out:
        out.write("// Generated by tools/respack/respack.py from resources/; do not edit.\n")
        out.write("#include \"base/catalogue.h\"\n\n")
        out.write("extern const uint32_t CatalogueOffsets[kCatalogueEntries] = {\n")
        out.write("    " + ", ".join(str(o) for o in offsets) + "};\n")
        out.write("extern const unsigned kCompressedCatalogueSize = %d;\n" % len(packed))
        out.write(c_array("CompressedCatalogue", packed))
        out.write("extern const unsigned kCompressedPasswordTemplateSize = %d;\n" %
                  len(packed_password))
        out.write(c_array("CompressedPasswordTemplate", packed_password))
        # The plain forms serve the tests only; the program never holds them.
        out.write("\n#if defined(SFX_HOST_BUILD)\n")
        out.write("extern const unsigned kPlainCatalogueSize = %d;\n" % len(block))
        out.write(c_array("PlainCatalogue", block))
        out.write("extern const unsigned kPasswordTemplateSize = %d;\n" % len(password))
        out.write(c_array("PlainPasswordTemplate", password))
        out.write("#endif\n")
        # What the program's fixed blocks must hold: a catalogue or a
        # template grown past them stops the build here.
        out.write("\nstatic_assert(%d <= kCatalogueBlockSize - kCatalogueGuardSize,\n"
                  "              \"the catalogue fits its block, before the guard\");\n"
                  % len(block))
        ends = [start for start, _ in templates[1:]] + [len(block)]
        for (start, path), end in zip(templates, ends):
            out.write("static_assert(%d <= kTemplateCopySize && %d + kTemplateCopySize <= "
                      "kCatalogueBlockSize,\n"
                      "              \"%s fits its copy, and the copy stays inside the "
                      "block\");\n" % (end - start, start, os.path.basename(path)))
        out.write("static_assert(%d <= kPasswordTemplateBufferSize,\n"
                  "              \"the password dialog's template fits its block\");\n"
                  % len(password))


if __name__ == "__main__":
    main()
