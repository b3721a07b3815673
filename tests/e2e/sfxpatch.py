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
    sfxpatch.py FILE cut ENTRY COUNT        (ENTRY's data loses its last COUNT bytes)
    sfxpatch.py FILE entries                (each entry's name, method and cipher)
    sfxpatch.py FILE rebase BASE            (another preferred address, relocations applied)
"""
import re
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
    "WaitSeconds": (32, "<I"),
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
    zip, endrecord (the record's offsets), end (the file's size),
    data:ENTRY (the first byte of the Zip entry ENTRY's data as stored: for
    an encrypted entry its salt or header) or end:ENTRY (the byte after
    that data: for an AES entry, after its authentication code)."""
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
    # An entry's name may hold "-" or "+": only a number at the end is added.
    match = re.fullmatch(r"(.+?)(?:([+-])(0[xX][0-9a-fA-F]+|[0-9]+))?", text)
    name, sign, number = match.groups()
    if name.startswith(("data:", "end:")):
        kind, _, entry_name = name.partition(":")
        entry = find_entry(data, entry_name)
        base = entry.data_at if kind == "data" else entry.data_at + entry.packed
    else:
        base = bases[name]() if name in bases else int(name, 0)
    if sign:
        base += int(number, 0) if sign == "+" else -int(number, 0)
    return base


# --- the Zip archive inside ---------------------------------------------------

CIPHER_AES = {1: "AES-128", 2: "AES-192", 3: "AES-256"}
METHODS = {0: "Stored", 8: "Deflate", 99: "AES"}


class Entry:
    """A central directory entry and what its local header says."""

    def __init__(self, data, at):
        (flags, method, crc, packed, size, name_len, extra_len, comment_len,
         local) = struct.unpack_from("<8xHH4xIIIHHH8xI", data, at)
        self.central_at = at
        self.central_size = 46 + name_len + extra_len + comment_len
        self.name = bytes(data[at + 46:at + 46 + name_len])
        self.flags, self.method, self.crc = flags, method, crc
        self.packed, self.size, self.local_at = packed, size, local
        if data[local:local + 4] != b"PK\x03\x04":
            raise ValueError("entry %r: no local header at 0x%x" % (self.name, local))
        local_name, local_extra = struct.unpack_from("<HH", data, local + 26)
        self.data_at = local + 30 + local_name + local_extra
        self.extra = bytes(data[local + 30 + local_name:self.data_at])
        self.aes = None  # (vendor version, strength, method inside)
        extra = self.extra
        while len(extra) >= 4:
            field, length = struct.unpack_from("<HH", extra)
            if field == 0x9901 and length >= 7:
                self.aes = struct.unpack_from("<H2xBH", extra, 4)
            extra = extra[4 + length:]

    def describe(self):
        """NAME METHOD CIPHER [descriptor]: the method inside the cipher,
        AES-128/192/256 with its vendor version (AE-1, AE-2), traditional
        or none."""
        method = self.aes[2] if self.aes and self.method == 99 else self.method
        words = [self.name.decode("utf-8", "replace"), METHODS.get(method, "method-%d" % method)]
        if self.method == 99 and self.aes:
            words += [CIPHER_AES.get(self.aes[1], "AES-strength-%d" % self.aes[1]),
                      "AE-%d" % self.aes[0]]
        elif self.flags & 1:
            words.append("traditional")
        else:
            words.append("none")
        if self.flags & 8:
            words.append("descriptor")
        return " ".join(words)


def end_record(data):
    """The end-of-central-directory record's offset: the configuration's, or
    in a plain Zip file the last one."""
    try:
        at = get_field(data, "EndRecordOffset")
    except ValueError:
        at = 0
    if not at:
        at = data.rfind(b"PK\x05\x06")
    if at < 0 or data[at:at + 4] != b"PK\x05\x06":
        raise ValueError("no end-of-central-directory record")
    return at


def zip_entries(data):
    count, _, directory = struct.unpack_from("<HII", data, end_record(data) + 10)
    entries = []
    for _ in range(count):
        if data[directory:directory + 4] != b"PK\x01\x02":
            raise ValueError("no central directory entry at 0x%x" % directory)
        entries.append(Entry(data, directory))
        directory += entries[-1].central_size
    return entries


def find_entry(data, name):
    # The runner passes a name's UTF-8 bytes one a character.
    wanted = {name.encode("utf-8"), name.encode("latin-1", "replace")}
    for entry in zip_entries(data):
        if entry.name in wanted:
            return entry
    raise ValueError("no entry %s in the archive" % name)


def cut_entry(data, name, count):
    """ENTRY's stored data loses its last COUNT bytes (for an AES entry, its
    authentication code's last bytes): its sizes in the local header, the
    data descriptor and the central directory say so, and every offset past
    the cut (local headers, the central directory, the end record and the
    configuration's pointer to it) moves down by COUNT."""
    entry = find_entry(data, name)
    if not 0 < count <= entry.packed:
        raise ValueError("cut: entry %s has %d bytes of data" % (name, entry.packed))
    cut_at = entry.data_at + entry.packed - count
    packed = entry.packed - count
    # A local header whose sizes are left to a data descriptor keeps its 0.
    if struct.unpack_from("<I", data, entry.local_at + 18)[0] or not entry.flags & 8:
        struct.pack_into("<I", data, entry.local_at + 18, packed)
    struct.pack_into("<I", data, entry.central_at + 20, packed)
    if entry.flags & 8:
        after = entry.data_at + entry.packed
        signature = data[after:after + 4] == b"PK\x07\x08"
        struct.pack_into("<I", data, after + (8 if signature else 4), packed)
    record = end_record(data)
    for other in zip_entries(data):
        if other.local_at > cut_at:
            struct.pack_into("<I", data, other.central_at + 42, other.local_at - count)
    directory = struct.unpack_from("<I", data, record + 16)[0]
    if directory > cut_at:
        struct.pack_into("<I", data, record + 16, directory - count)
    with_record = data.find(MARKER) >= 0
    if with_record and get_field(data, "EndRecordOffset") > cut_at:
        set_field(data, "EndRecordOffset", get_field(data, "EndRecordOffset") - count)
    del data[cut_at:cut_at + count]
    if with_record and get_field(data, "SelfCrc"):
        update_crc(data)


def parse_value(text):
    return int(text, 0)


def rebase(data, base):
    """Moves the program's preferred address to base, applying its own
    relocations to the file as a loader would, so that a loader that
    cannot map it there (base taken or invalid) must relocate it again."""
    pe = pe_offset(data)
    count, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from(
        "<H", data, pe + 20)[0]
    optional = pe + 24
    sections = []
    for i in range(count):
        at = optional + optional_size + 40 * i
        virtual_size, virtual_at, raw_size, raw_at = struct.unpack_from("<4I", data, at + 8)
        sections.append((virtual_at, max(virtual_size, raw_size), raw_at, raw_size))

    def file_offset(rva):
        for virtual_at, size, raw_at, raw_size in sections:
            if raw_size and virtual_at <= rva < virtual_at + min(size, raw_size):
                return raw_at + rva - virtual_at
        raise ValueError("address 0x%x is not in the file" % rva)

    old = struct.unpack_from("<I", data, optional + 28)[0]
    delta = (base - old) & 0xFFFFFFFF
    rva, size = struct.unpack_from("<2I", data, optional + 96 + 5 * 8)
    if not size:
        raise ValueError("the program has no relocations")
    at = file_offset(rva)
    end = at + size
    while at < end:
        page, block = struct.unpack_from("<2I", data, at)
        for i in range((block - 8) // 2):
            entry = struct.unpack_from("<H", data, at + 8 + 2 * i)[0]
            kind, offset = entry >> 12, entry & 0xFFF
            if kind == 0:  # padding
                continue
            if kind != 3:  # HIGHLOW: the only kind a 32-bit program needs
                raise ValueError("relocation of kind %d" % kind)
            p = file_offset(page + offset)
            value = struct.unpack_from("<I", data, p)[0]
            struct.pack_into("<I", data, p, (value + delta) & 0xFFFFFFFF)
        at += block
    struct.pack_into("<I", data, optional + 28, base)
    struct.pack_into("<I", data, optional + 64, 0)  # the checksum would be stale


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
    elif command == "cut":
        cut_entry(data, args[0], parse_value(args[1]))
    elif command == "rebase":
        rebase(data, parse_value(args[0]))
    elif command == "entries":
        for entry in zip_entries(data):
            print(entry.describe())
        return
    else:
        sys.exit("unknown command %s" % command)
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv)
