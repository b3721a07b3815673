#!/usr/bin/env python3
"""Makes the linked stub one file alignment unit smaller, without changing
what it loads as: runs after the link, before the size check.

    pe_compact.py FILE

ld writes a 128-byte DOS program before the PE headers and a table entry
for the zero-filled variables (.bss), which have no bytes in the file.
With five entries and the one mksfx adds for the archive, the headers take
two 512-byte units; this folds .bss into the section before it in memory
(.idata, which holds the imports and the initialised variables, with the
same access: read and write, never execute) as that section's tail beyond
its bytes in the file, which the loader fills with zeroes, and puts the PE
headers straight after the DOS header (e_lfanew 0x40), with a DOS program
of its own inside the DOS header.  The headers then fill one unit with
room for mksfx's entry; every section's data moves one unit down the file
and stays where it was in memory, so the code, the relocations and the
data directories (addresses in memory) are unchanged.  The checksum is
computed anew, as ld computed it.

Refuses (exit 1, file untouched) anything it does not expect: the
linker script (cmake/sfx_stub.ld) must place .bss right after .idata.
"""
import os
import struct
import sys

I386 = 0x14C
PE32_MAGIC = 0x10B
SECTION_HEADER_SIZE = 40
# Data directories that hold file offsets rather than addresses in memory:
# the certificate table and the debug directory (whose entries point at
# raw data).  The stub has neither; the script would have to move them.
SECURITY_DIRECTORY, DEBUG_DIRECTORY = 4, 6
SCN_CNT_INITIALIZED_DATA = 0x00000040
SCN_CNT_UNINITIALIZED_DATA = 0x00000080
SCN_MEM_EXECUTE = 0x20000000
SCN_MEM_READ = 0x40000000
SCN_MEM_WRITE = 0x80000000
ACCESS = SCN_MEM_EXECUTE | SCN_MEM_READ | SCN_MEM_WRITE

# Offsets in the optional header.
SIZE_OF_UNINITIALIZED_DATA_AT = 12
SECTION_ALIGNMENT_AT = 32
FILE_ALIGNMENT_AT = 36
SIZE_OF_HEADERS_AT = 60
CHECKSUM_AT = 64
DIRECTORY_COUNT_AT = 92
DIRECTORIES_AT = 96


def dos_header(pe_at):
    """The 64-byte DOS header and, inside its unused fields, a DOS program
    that says the file needs Windows and exits with 1.  Its load module
    starts 16 bytes into the file (e_cparhdr 1) and runs to byte 64: the
    code at 0x1C, the message after it, up to e_lfanew."""
    code_at, message_at, module_at = 0x1C, 0x2A, 0x10
    code = b"".join([
        b"\x0E\x1F",  # push cs; pop ds: the message lies in the load module
        b"\xBA" + struct.pack("<H", message_at - module_at),  # mov dx, message
        b"\xB4\x09\xCD\x21",  # mov ah, 9; int 21h: write the text up to '$'
        b"\xB8\x01\x4C\xCD\x21",  # mov ax, 4C01h; int 21h: end with exit code 1
    ])
    message = b"Needs Windows.\r\n$"
    assert code_at + len(code) == message_at and message_at + len(message) <= 0x3C
    header = bytearray(64)
    struct.pack_into(
        "<2s13H", header, 0,
        b"MZ",
        64 % 512,  # e_cblp: bytes in the last 512-byte page
        (64 + 511) // 512,  # e_cp: pages, the last one partly used
        0,  # e_crlc: no relocations
        module_at // 16,  # e_cparhdr: header paragraphs
        0x10,  # e_minalloc: 256 bytes of memory past the module, for the stack
        0xFFFF,  # e_maxalloc
        0,  # e_ss
        0x100,  # e_sp
        0,  # e_csum
        code_at - module_at,  # e_ip
        0,  # e_cs
        0x40,  # e_lfarlc: 0x40 says a new-style header follows at e_lfanew
        0)  # e_ovno
    header[code_at:code_at + len(code)] = code
    header[message_at:message_at + len(message)] = message
    struct.pack_into("<I", header, 0x3C, pe_at)
    return header


def checksum(image, checksum_at):
    """The PE checksum: the file's 16-bit words added with their carries
    folded back, the checksum field counting as zero, plus the length."""
    data = bytes(image) + b"\0" * (len(image) % 2)
    total = 0
    for (word,) in struct.iter_unpack("<H", data):
        total += word
    for i in range(2):
        total -= struct.unpack_from("<H", data, checksum_at + 2 * i)[0]
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return total + len(image)


class Section:
    FORMAT = "<8s6I2HI"

    def __init__(self, raw):
        (self.name, self.virtual_size, self.virtual_at, self.raw_size, self.raw_at,
         self.relocations_at, self.line_numbers_at, self.relocation_count,
         self.line_number_count, self.flags) = struct.unpack(self.FORMAT, raw)

    def pack(self):
        return struct.pack(self.FORMAT, self.name, self.virtual_size, self.virtual_at,
                           self.raw_size, self.raw_at, self.relocations_at, self.line_numbers_at,
                           self.relocation_count, self.line_number_count, self.flags)

    def title(self):
        return self.name.rstrip(b"\0").decode("ascii", "replace")


def align_up(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def compact(image):
    """The compacted image of image (bytes); raises ValueError with the
    reason when image is not the layout it expects."""
    if len(image) < 64 or image[:2] != b"MZ":
        raise ValueError("not an executable")
    pe_at = struct.unpack_from("<I", image, 0x3C)[0]
    if pe_at + 24 > len(image) or image[pe_at:pe_at + 4] != b"PE\0\0":
        raise ValueError("not a PE executable")
    machine, count, _, symbols_at, symbol_count, optional_size = struct.unpack_from(
        "<2H3IH", image, pe_at + 4)
    if machine != I386:
        raise ValueError("not an i386 executable")
    optional_at = pe_at + 24
    if struct.unpack_from("<H", image, optional_at)[0] != PE32_MAGIC:
        raise ValueError("not a PE32 executable")
    if symbols_at or symbol_count:
        raise ValueError("carries a symbol table (at a file offset)")

    def optional(at):
        return struct.unpack_from("<I", image, optional_at + at)[0]

    section_alignment = optional(SECTION_ALIGNMENT_AT)
    file_alignment = optional(FILE_ALIGNMENT_AT)
    headers_size = optional(SIZE_OF_HEADERS_AT)
    directory_count = optional(DIRECTORY_COUNT_AT)
    for d in (SECURITY_DIRECTORY, DEBUG_DIRECTORY):
        if d < directory_count and any(
                struct.unpack_from("<2I", image, optional_at + DIRECTORIES_AT + 8 * d)):
            raise ValueError("has data directory %d, which holds file offsets" % d)

    table_at = optional_at + optional_size
    table_end = table_at + SECTION_HEADER_SIZE * count
    if table_end > headers_size or headers_size > len(image):
        raise ValueError("damaged headers")
    if any(image[table_end:headers_size]):
        raise ValueError("something lies in the headers after the section table")
    sections = [Section(image[table_at + SECTION_HEADER_SIZE * i:
                              table_at + SECTION_HEADER_SIZE * (i + 1)]) for i in range(count)]
    for s in sections:
        if s.relocations_at or s.line_numbers_at:
            raise ValueError("section %s has relocations or line numbers" % s.title())
        if s.raw_size and s.raw_at < headers_size:
            raise ValueError("section %s's data starts inside the headers" % s.title())

    names = [s.title() for s in sections]
    if names.count(".bss") != 1 or names.count(".idata") != 1:
        raise ValueError("needs one .idata and one .bss section, has %s" % names)
    data, bss = sections[names.index(".idata")], sections[names.index(".bss")]
    if names.index(".bss") != names.index(".idata") + 1:
        raise ValueError(".bss does not follow .idata in the section table")
    if bss.raw_size or bss.raw_at or bss.flags != SCN_CNT_UNINITIALIZED_DATA | SCN_MEM_READ \
            | SCN_MEM_WRITE:
        raise ValueError(".bss is not a read-write section without bytes in the file")
    if data.flags & ACCESS != bss.flags & ACCESS or not data.flags & SCN_CNT_INITIALIZED_DATA:
        raise ValueError(".idata's access is not .bss's")
    if bss.virtual_at != align_up(data.virtual_at + data.virtual_size, section_alignment):
        raise ValueError(".bss does not follow .idata in memory (see cmake/sfx_stub.ld)")

    # The folded section spans both in memory; between them lie the
    # zeroes that pad .idata, partly from the file: those must be zero.
    if any(image[data.raw_at + min(data.virtual_size, data.raw_size):
                 data.raw_at + data.raw_size]):
        raise ValueError(".idata's padding in the file is not zero")
    data.virtual_size = bss.virtual_at + bss.virtual_size - data.virtual_at
    sections.remove(bss)
    new_pe_at = 64
    new_table_at = new_pe_at + 24 + optional_size
    # Room for the archive's section header, zeroed, before the first data.
    new_headers_size = align_up(new_table_at + SECTION_HEADER_SIZE * (len(sections) + 1),
                                file_alignment)
    saved = headers_size - new_headers_size
    if saved <= 0:
        raise ValueError("the headers would not get smaller")
    for s in sections:
        if s.raw_size:
            s.raw_at -= saved

    out = bytearray(dos_header(new_pe_at))
    out += image[pe_at:table_at]
    struct.pack_into("<H", out, new_pe_at + 6, len(sections))
    new_optional_at = new_pe_at + 24
    struct.pack_into("<I", out, new_optional_at + SIZE_OF_HEADERS_AT, new_headers_size)
    # No section is marked as zero-filled data any more.
    struct.pack_into("<I", out, new_optional_at + SIZE_OF_UNINITIALIZED_DATA_AT, 0)
    for s in sections:
        out += s.pack()
    out += bytes(new_headers_size - len(out))
    out += image[headers_size:]
    struct.pack_into("<I", out, new_optional_at + CHECKSUM_AT, 0)
    struct.pack_into("<I", out, new_optional_at + CHECKSUM_AT,
                     checksum(out, new_optional_at + CHECKSUM_AT))
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.split("\n\n")[1].strip())
    path = sys.argv[1]
    with open(path, "rb") as f:
        image = f.read()
    try:
        out = compact(image)
    except ValueError as e:
        sys.exit("%s: cannot compact: %s" % (path, e))
    temporary = path + ".compact"
    with open(temporary, "wb") as f:
        f.write(out)
    os.chmod(temporary, os.stat(path).st_mode & 0o7777)
    os.replace(temporary, path)


if __name__ == "__main__":
    main()
