#!/usr/bin/env python3
"""Reads the stub and self-extractors as Windows tools read PE files
(pefile), to check what the loader, Explorer and signing see: the stub's
manifest, flags and compact headers; the icon, version texts and execution level of a
program built with every resource option, signed and not; and every
section's place in the file.

    pe_check.py --stub SFX.EXE --mksfx MKSFX --work FOLDER

Prints one line per check and "N passed, N failed"; exits 1 when one
failed.
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
import zipfile

import pefile

HERE = os.path.dirname(os.path.abspath(__file__))
COMPACT = os.path.join(HERE, "..", "..", "cmake", "pe_compact.py")
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from icon_file import icon_file  # noqa: E402

ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
WINDOWS_SETTINGS = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Vista
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10 and 11
}
FLAGS = {
    "DYNAMIC_BASE": 0x0040,
    "NX_COMPAT": 0x0100,
    "NO_SEH": 0x0400,
    "TERMINAL_SERVER_AWARE": 0x8000,
}
VERSION_TEXTS = {
    "ProductName": "Demo Product",
    "ProductVersion": "2.1",
    "FileVersion": "2.1.0.7",
    "CompanyName": "Demo Co",
    "FileDescription": "Demo installer",
    "LegalCopyright": "(c) 2026 Demo Co",
    "OriginalFilename": "setup.exe",
}
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
SCN_CNT_UNINITIALIZED_DATA = 0x00000080
SCN_MEM_EXECUTE = 0x20000000
SCN_MEM_WRITE = 0x80000000
SECTION_HEADER_SIZE = 40

results = []


def check(what, ok, detail=""):
    results.append(bool(ok))
    print("%s: %s%s" % ("ok" if ok else "FAILED", what, "" if ok else "  (%s)" % detail))


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, errors="replace", timeout=300, **kw)


def resources(pe):
    """{(type, name): data} for every resource (first language)."""
    found = {}
    for t in getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None).entries:
        for n in t.directory.entries:
            leaf = n.directory.entries[0].data.struct
            found[(t.id, n.id)] = pe.get_data(leaf.OffsetToData, leaf.Size)
    return found


def manifest_of(pe):
    return ElementTree.fromstring(resources(pe)[(RT_MANIFEST, 1)])


def check_layout(label, path, last):
    """What every PE file we make must be: no warnings from pefile, no
    link time, each section's raw data a whole number of file alignment
    units inside the file, the given section last."""
    pe = pefile.PE(path)
    size = os.path.getsize(path)
    check(label + ": pefile reads it without warnings", not pe.get_warnings(), pe.get_warnings())
    check(label + ": no link time stamped", pe.FILE_HEADER.TimeDateStamp == 0,
          hex(pe.FILE_HEADER.TimeDateStamp))
    alignment = pe.OPTIONAL_HEADER.FileAlignment
    for s in pe.sections:
        name = s.Name.rstrip(b"\0").decode()
        check("%s: section %s's raw data is whole units of %d inside the file" % (
            label, name, alignment),
            s.SizeOfRawData % alignment == 0 and s.PointerToRawData % alignment == 0
            and s.PointerToRawData + s.SizeOfRawData <= size,
            "at %#x, %#x bytes, file %#x" % (s.PointerToRawData, s.SizeOfRawData, size))
    names = [s.Name.rstrip(b"\0").decode() for s in pe.sections]
    check(label + ": %s is the last section" % last, names[-1] == last, names)
    end = pe.sections[-1].VirtualAddress + pe.sections[-1].Misc_VirtualSize
    check(label + ": the image size covers the last section",
          pe.OPTIONAL_HEADER.SizeOfImage >= end
          and pe.OPTIONAL_HEADER.SizeOfImage % pe.OPTIONAL_HEADER.SectionAlignment == 0,
          hex(pe.OPTIONAL_HEADER.SizeOfImage))
    flags = pe.OPTIONAL_HEADER.DllCharacteristics
    for name, bit in FLAGS.items():
        check(label + ": " + name, flags & bit, hex(flags))
    relocations = getattr(pe, "DIRECTORY_ENTRY_BASERELOC", [])
    check(label + ": carries its relocations", len(relocations) > 0)
    both = [s.Name.rstrip(b"\0").decode() for s in pe.sections
            if s.Characteristics & SCN_MEM_WRITE and s.Characteristics & SCN_MEM_EXECUTE]
    check(label + ": no section is both writable and executable", not both, both)
    return pe


def check_compact_headers(pe, stub):
    """The stub as cmake/pe_compact.py leaves it: the PE headers right after
    the DOS header, the zero-filled variables folded into the section of
    the initialised ones, so its headers take one file alignment unit and
    still have room for the archive's section header."""
    alignment = pe.OPTIONAL_HEADER.FileAlignment
    check("stub: the PE headers follow the DOS header", pe.DOS_HEADER.e_lfanew == 0x40,
          hex(pe.DOS_HEADER.e_lfanew))
    check("stub: the headers take one file alignment unit",
          pe.OPTIONAL_HEADER.SizeOfHeaders == alignment == 512,
          "%d, alignment %d" % (pe.OPTIONAL_HEADER.SizeOfHeaders, alignment))
    first = min(s.PointerToRawData for s in pe.sections if s.SizeOfRawData)
    table_end = (pe.DOS_HEADER.e_lfanew + 24 + pe.FILE_HEADER.SizeOfOptionalHeader
                 + SECTION_HEADER_SIZE * len(pe.sections))
    check("stub: zeroed room for one more section header before the first section's data",
          table_end + SECTION_HEADER_SIZE <= first and not any(stub[table_end:first]),
          "table ends at %#x, data at %#x" % (table_end, first))
    names = [s.Name.rstrip(b"\0").decode() for s in pe.sections]
    check("stub: four sections, no .bss", names == [".text", ".idata", ".reloc", ".rsrc"], names)
    check("stub: no section of zero-filled data only",
          not any(s.Characteristics & SCN_CNT_UNINITIALIZED_DATA for s in pe.sections)
          and pe.OPTIONAL_HEADER.SizeOfUninitializedData == 0)
    data = pe.sections[names.index(".idata")] if ".idata" in names else None
    check("stub: the zero-filled variables are .idata's tail beyond its bytes in the file",
          data and data.Misc_VirtualSize > data.SizeOfRawData
          and data.Characteristics & SCN_MEM_WRITE
          and not data.Characteristics & SCN_MEM_EXECUTE)
    check("stub: its checksum is right", pe.verify_checksum(), hex(pe.OPTIONAL_HEADER.CheckSum))


def check_stub(args):
    pe = check_layout("stub", args.stub, ".rsrc")
    with open(args.stub, "rb") as f:
        stub = f.read()
    check_compact_headers(pe, stub)
    # The compaction refuses what it does not expect, its own output too,
    # and leaves the file as it was.
    copy = os.path.join(args.work, "compacted.exe")
    with open(copy, "wb") as f:
        f.write(stub)
    r = run([sys.executable, COMPACT, copy])
    with open(copy, "rb") as f:
        untouched = f.read() == stub
    check("stub: pe_compact.py refuses a stub it has compacted, and leaves it",
          r.returncode == 1 and untouched, r.stderr)
    rsrc = pe.sections[-1]
    entry = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2]
    check("stub: the resource directory starts its last section",
          entry.VirtualAddress == rsrc.VirtualAddress)
    check("stub: only the manifest", list(resources(pe)) == [(RT_MANIFEST, 1)], resources(pe))
    m = manifest_of(pe)
    level = m.find(".//%srequestedExecutionLevel" % ASM_V3)
    check("stub: manifest asks for asInvoker, uiAccess false",
          level is not None and level.get("level") == "asInvoker"
          and level.get("uiAccess") == "false")
    ids = {e.get("Id") for e in m.iter("%ssupportedOS" % COMPATIBILITY)}
    check("stub: manifest names Vista, 7, 8, 8.1 and 10/11", ids == SUPPORTED_OS, ids)
    dpi = m.find(".//%sdpiAware" % WINDOWS_SETTINGS)
    check("stub: manifest says system DPI aware", dpi is not None and dpi.text == "true")
    check("stub: no Common Controls 6 dependency", m.find(".//%sdependency" % ASM_V1) is None)
    # NO_SEH is a promise: no code may set up a handler, which on 32-bit
    # Windows means reading and writing the chain's head at fs:[0] (the
    # disassembly also runs over the constants that share the code's
    # section: those decode to other forms).
    objdump = shutil.which("i686-w64-mingw32-objdump")
    code = run([objdump, "-d", args.stub]).stdout if objdump else ""
    chain = [line for line in code.splitlines() if re.search(r"%fs:0x0(,|$)", line)]
    check("stub: no code touches the exception chain at fs:[0]", objdump and not chain,
          "objdump missing" if not objdump else chain)
    imported = [e.dll.decode().lower() for e in pe.DIRECTORY_ENTRY_IMPORT]
    check("stub: imports system libraries only (no C run-time library with its handlers)",
          set(imported) <= {"kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll",
                            "advapi32.dll", "ntdll.dll"}, imported)


def build(args, out, options, env):
    r = run([args.mksfx, "-q"] + options + ["-o", out, os.path.join(args.work, "in")], env=env)
    check("mksfx %s: exit 0" % " ".join(options[:2]), r.returncode == 0, r.stderr)
    return r.returncode == 0


def check_program(label, path, images, signed=False):
    pe = check_layout(label, path, "_quarvo_")
    last = pe.sections[-1]
    end = last.PointerToRawData + last.SizeOfRawData
    if signed:
        table = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4]  # the certificate table
        check(label + ": the archive's section ends where the signature starts",
              end == table.VirtualAddress and end + table.Size == os.path.getsize(path))
    else:
        check(label + ": the archive's section ends the file", end == os.path.getsize(path))
    found = resources(pe)
    level = manifest_of(pe).find(".//%srequestedExecutionLevel" % ASM_V3)
    check(label + ": execution level requireAdministrator",
          level is not None and level.get("level") == "requireAdministrator")
    group = found.get((RT_GROUP_ICON, 1), b"")
    count = struct.unpack_from("<H", group, 4)[0] if len(group) >= 6 else 0
    check(label + ": one icon group of %d images" % len(images), count == len(images), count)
    for i in range(min(count, len(images))):
        width, _, _, _, planes, bits, size, number = struct.unpack_from("<BBBBHHIH", group,
                                                                       6 + 14 * i)
        check(label + ": icon image %d (%d pixels) whole as RT_ICON %d" % (i + 1, width, number),
              found.get((RT_ICON, number)) == images[i] and size == len(images[i])
              and (planes, bits) == (1, 32))
    texts = {}
    for info in getattr(pe, "FileInfo", []):
        for block in info:
            for table in getattr(block, "StringTable", []):
                if table.LangID == b"040904B0":
                    texts = {k.decode(): v.decode() for k, v in table.entries.items()}
            for var in getattr(block, "Var", []):
                translation = var.entry.get(b"Translation")
    check(label + ": version texts in US English, Unicode", texts == VERSION_TEXTS, texts)
    check(label + ": translation 0409 04b0", translation == "0x0409 0x04b0", translation)
    fixed = pe.VS_FIXEDFILEINFO[0]
    check(label + ": fixed file version 2.1.0.7, product 2.1.0.0",
          (fixed.FileVersionMS, fixed.FileVersionLS, fixed.ProductVersionMS,
           fixed.ProductVersionLS) == (0x20001, 0x7, 0x20001, 0), fixed)


def check_zip_readers(label, path, mksfx, signed=False):
    check(label + ": mksfx --test", run([mksfx, "--test", path]).returncode == 0)
    check(label + ": unzip -t", run(["unzip", "-t", path]).returncode == 0)
    # 7-Zip warns of the signature after the archive, and only of that.
    sz = run(["7zz", "t", "-tzip", path])
    check(label + ": 7zz t -tzip", sz.returncode == 0
          and ("WARNING" not in sz.stdout.upper()) != signed, sz.stdout)
    with zipfile.ZipFile(path) as z:
        check(label + ": python zipfile", z.testzip() is None)
    check(label + ": bsdtar", run(["bsdtar", "tf", path]).returncode == 0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--stub", required=True)
    parser.add_argument("--mksfx", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(os.path.join(args.work, "in", "sub"))
    with open(os.path.join(args.work, "in", "a.txt"), "w") as f:
        f.write("hello\n")
    with open(os.path.join(args.work, "in", "sub", "lines.txt"), "w") as f:
        f.write("".join("line %d\n" % i for i in range(5000)))
    icon, images = icon_file([16, 32, 48])
    with open(os.path.join(args.work, "app.ico"), "wb") as f:
        f.write(icon)
    env = dict(os.environ, SOURCE_DATE_EPOCH="1700000000", TZ="UTC")

    check_stub(args)

    program = os.path.join(args.work, "app.exe")
    every = ["--execution-level", "requireAdministrator", "--icon",
             os.path.join(args.work, "app.ico"), "--product-name", "Demo Product",
             "--product-version", "2.1", "--file-version", "2.1.0.7", "--company", "Demo Co",
             "--description", "Demo installer", "--copyright", "(c) 2026 Demo Co",
             "--original-filename", "setup.exe"]
    if build(args, program, every, env):
        check_program("every option", program, images)
        check_zip_readers("every option", program, args.mksfx)

        # Signed: the certificate table goes after the archive; the
        # sections stay where they were.
        key, cert = os.path.join(args.work, "key.pem"), os.path.join(args.work, "cert.pem")
        run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
             "/CN=Test", "-keyout", key, "-out", cert])
        signed = os.path.join(args.work, "signed.exe")
        r = run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-n", "Demo", "-in",
                 program, "-out", signed])
        check("osslsigncode sign", r.returncode == 0, r.stdout + r.stderr)
        r = run(["osslsigncode", "verify", "-CAfile", cert, signed])
        check("osslsigncode verify", r.returncode == 0, r.stdout + r.stderr)
        if os.path.exists(signed):
            check_program("signed", signed, images, signed=True)
            check_zip_readers("signed", signed, args.mksfx, signed=True)

    # The program of a spanned set: beside .ZIP volumes padded to its
    # section's end; as volume 1 (.EXE volumes) ending where the volume does.
    with open(os.path.join(args.work, "in", "noise.bin"), "wb") as f:
        f.write(os.urandom(100000))
    for label, extra, name in ((".ZIP set", [], "set.EXE"), (".EXE set", ["--exe-volumes"],
                                                             "set.EXE")):
        shutil.rmtree(os.path.join(args.work, "set-disk1"), ignore_errors=True)
        if build(args, os.path.join(args.work, "set.exe"),
                 extra + ["--volume-size", "40000"], env):
            check_layout(label, os.path.join(args.work, "set-disk1", name), "_quarvo_")

    failed = results.count(False)
    print("%d passed, %d failed" % (len(results) - failed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
