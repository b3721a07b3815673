#!/usr/bin/env python3
"""Changes a built self-extractor for damage and configuration tests.

The configuration record is found by its marker, as the stub's self-check
finds it; its layout is the one in base/sfx_config.h.

    sfxpatch.py FILE show
    sfxpatch.py FILE set FIELD=VALUE...     (then recomputes SelfCrc if it was set)
    sfxpatch.py FILE set-raw FIELD=VALUE... (leaves SelfCrc as it is)
    sfxpatch.py FILE crc                    (recomputes SelfCrc)
    sfxpatch.py FILE poke OFFSET BYTE       (OFFSET: see resolve_offset)
    sfxpatch.py FILE flip OFFSET            (inverts the byte's bits)
    sfxpatch.py FILE truncate OFFSET        (the file ends before OFFSET)
"""
import struct
import sys
import zlib

MARKER = b"KVT\x01sfx\x02"

# name: (offset in the record, struct format)
FIELDS = {
    "SelfCrc": (8, "<I"),
    "ZipOffset": (12, "<I"),
    "TextOffset": (16, "<I"),
    "EndRecordOffset": (20, "<I"),
    "TotalSize": (24, "<I"),
    "Flags": (28, "<I"),
    "Complete": (42, "<H"),
    "EntryPoint": (54, "<I"),
}
RECORD_SIZE = 60

FLAG_CRC_SKIP_HEADERS = 0x800
PE_HEADERS_SIZE = 248  # PE signature, file header, PE32 optional header


def find_record(data):
    at = data.find(MARKER)
    if at < 0:
        raise ValueError("no configuration record in the file")
    return at


def get_field(data, name):
    offset, fmt = FIELDS[name]
    return struct.unpack_from(fmt, data, find_record(data) + offset)[0]


def set_field(data, name, value):
    offset, fmt = FIELDS[name]
    struct.pack_into(fmt, data, find_record(data) + offset, value)


def pe_offset(data):
    return struct.unpack_from("<I", data, 60)[0]


def self_crc(data):
    """The CRC-32 the stub's self-check expects for this file as it stands."""
    n = get_field(data, "ZipOffset")
    block = bytearray(data[:n])
    at = find_record(block)
    block[at + 8:at + 12] = b"\0\0\0\0"
    start = 0
    if get_field(data, "Flags") & FLAG_CRC_SKIP_HEADERS:
        start = pe_offset(block) + PE_HEADERS_SIZE
    return zlib.crc32(bytes(block[start:n])) & 0xFFFFFFFF


def update_crc(data):
    set_field(data, "SelfCrc", self_crc(data))


def resolve_offset(data, text):
    """An offset: a number, or NAME, NAME+N or NAME-N with NAME one of
    pe (the PE signature), checksum (the optional header's CheckSum),
    entry (its AddressOfEntryPoint), config (the record's marker), text,
    zip, endrecord (the record's offsets) or end (the file's size)."""
    bases = {
        "pe": lambda: pe_offset(data),
        "checksum": lambda: pe_offset(data) + 24 + 64,
        "entry": lambda: pe_offset(data) + 24 + 16,
        "config": lambda: find_record(data),
        "text": lambda: get_field(data, "TextOffset"),
        "zip": lambda: get_field(data, "ZipOffset"),
        "endrecord": lambda: get_field(data, "EndRecordOffset"),
        "end": lambda: len(data),
    }
    for sign in "+-":
        if sign in text[1:]:
            name, _, number = text.partition(sign)
            base = bases[name]() if name in bases else int(name, 0)
            return base + int(number, 0) if sign == "+" else base - int(number, 0)
    return bases[text]() if text in bases else int(text, 0)


def parse_value(text):
    return int(text, 0)


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    path, command, args = argv[1], argv[2], argv[3:]
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if command == "show":
        for name in FIELDS:
            print("%s = 0x%x" % (name, get_field(data, name)))
        print("computed SelfCrc = 0x%08x" % self_crc(data))
        return
    if command in ("set", "set-raw"):
        had_crc = get_field(data, "SelfCrc") != 0
        for assignment in args:
            name, _, value = assignment.partition("=")
            set_field(data, name, parse_value(value))
        if command == "set" and had_crc and not any(a.startswith("SelfCrc=") for a in args):
            update_crc(data)
    elif command == "crc":
        update_crc(data)
    elif command == "poke":
        offset = resolve_offset(data, args[0])
        data[offset] = parse_value(args[1]) & 0xFF
    elif command == "flip":
        data[resolve_offset(data, args[0])] ^= 0xFF
    elif command == "truncate":
        data = data[:resolve_offset(data, args[0])]
    else:
        sys.exit("unknown command %s" % command)
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv)
