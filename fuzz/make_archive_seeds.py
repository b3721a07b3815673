#!/usr/bin/env python3
"""Writes seeds for the whole-archive fuzz target into a folder.

Plain Zip files from the real encoders on the machine (Info-ZIP zip, 7-Zip,
Python's zipfile, bsdtar), self-extractors from mksfx (texts, encryption,
spanned sets) turned into the target's input form, and a few small hostile
archives that no encoder writes.  An encoder that is missing is skipped.
Encrypted entries, AES and traditional, use the password the target offers.

Usage: make_archive_seeds.py FOLDER [--mksfx PATH]
(or SFX_MKSFX=PATH; by default build/host/mksfx)
"""
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

PASSWORD = "secret"  # the password the target offers when the record asks for one
EPOCH = 1700000000

# The target's input header (fuzz/archive_fuzz.cpp, struct Header).
MAGIC = b"SFX:"
MODE_NORMAL, MODE_STARTUP, MODE_SPANNED, MODE_VOLUMES = range(4)
OPT_ASK_OVERWRITE, OPT_EXE_VOLUMES = 0x02, 0x04
OPT_COMPUTE_SELF_CHECK, OPT_THREE_VOLUMES, OPT_ZONE_MARK = 0x08, 0x10, 0x20
OPT_CODE_PAGE_932 = 0x40
UTF8 = 0x800  # general purpose bit 11: the name is UTF-8
FLAG_OVERWRITE, FLAG_ENCRYPTED, FLAG_CRC_SKIP_HEADERS = 0x2, 0x100, 0x800
FLAG_SPANNED, FLAG_EXE_VOLUMES = 0x1000, 0x8000
IMAGE_SIZE, PE_AT, RECORD_AT, ENTRY_POINT = 0x400, 0x80, 0x200, 0x1234
MARKER = b"KVT\x01sfx\x02"


def header(mode=MODE_NORMAL, options=0, answers=b"\0\0\0\0", flags=0, text=b"", cuts=(0, 0),
           total=0, startup=None):
    s = startup or {}
    return (MAGIC + struct.pack("<BB4sIH2II", mode, options, answers, flags, len(text), cuts[0],
                                cuts[1], total) +
            struct.pack("<IIIIHII", s.get("crc", 0), s.get("zip", 0), s.get("text", 0),
                        s.get("end", 0), s.get("complete", 0), s.get("entry", 0),
                        s.get("pe", 0)) + text)


def startup_fields(text, zipdata, flags):
    """The record fields that describe the program the target builds, with
    its self-check, as the builder would write them."""
    zip_at = IMAGE_SIZE + len(text)
    end = zipdata.rfind(b"PK\x05\x06")
    fields = {"zip": zip_at, "text": IMAGE_SIZE if text else 0,
              "end": zip_at + end if end >= 0 else 0, "complete": 0xFFFF,
              "entry": ENTRY_POINT, "pe": PE_AT}
    image = bytearray(IMAGE_SIZE)
    image[0:2] = b"MZ"
    struct.pack_into("<I", image, 60, PE_AT)
    image[PE_AT:PE_AT + 2] = b"PE"
    struct.pack_into("<H", image, PE_AT + 24, 0x10B)
    struct.pack_into("<I", image, PE_AT + 40, ENTRY_POINT)
    image[RECORD_AT:RECORD_AT + 8] = MARKER
    struct.pack_into("<III", image, RECORD_AT + 12, fields["zip"], fields["text"], fields["end"])
    struct.pack_into("<I", image, RECORD_AT + 28, flags)
    struct.pack_into("<H", image, RECORD_AT + 42, 0xFFFF)
    struct.pack_into("<I", image, RECORD_AT + 54, ENTRY_POINT)
    start = PE_AT + 248 if flags & FLAG_CRC_SKIP_HEADERS else 0
    fields["crc"] = zlib.crc32(bytes(image + text)[start:zip_at])
    return fields


def make_tree(root):
    """A small tree: text, binary, an empty file, nested and empty folders,
    names beyond ASCII."""
    text = b"".join(b"line %d: the quick brown fox jumps over the lazy dog %s\n"
                    % (i, b"ab" * (i % 5)) for i in range(40))
    noise = bytes((i * 2654435761 >> 13) & 0xFF for i in range(700))
    files = {"readme.txt": text, "data/noise.bin": noise, "data/empty.txt": b"",
             "data/sub/deep.txt": text[:300], "empty-folder/": None,
             "Grüße/ソフト😀.txt": text[:100]}
    for name, data in files.items():
        path = os.path.join(root, name)
        if data is None:
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    for folder, dirs, names in os.walk(root):
        for n in dirs + names:
            os.utime(os.path.join(folder, n), (EPOCH, EPOCH))
    return sorted(n.rstrip("/") for n in files)


def run(args, cwd, stdin=None):
    try:
        subprocess.run(args, cwd=cwd, check=True, input=stdin, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        return True
    except (OSError, subprocess.CalledProcessError):
        print("make_archive_seeds: skipped: " + " ".join(args), file=sys.stderr)
        return False


def encoder_seeds(work, tree, names):
    seeds = {}

    def take(name, path):
        if os.path.exists(path):
            with open(path, "rb") as f:
                seeds[name] = f.read()
            os.remove(path)

    out = os.path.join(work, "out.zip")
    z = shutil.which("zip")
    if z:
        for name, opts in [("infozip-deflate", ["-9"]), ("infozip-stored", ["-0"]),
                           ("infozip-encrypted", ["-P", PASSWORD]),
                           ("infozip-fast", ["-1", "-D"])]:
            if run([z, "-X", "-r", "-q"] + opts + [out, "."], tree):
                take(name, out)
        # From standard input: one entry "-" with a data descriptor.
        with open(os.path.join(tree, "readme.txt"), "rb") as f:
            readme = f.read()
        if run([z, "-q", "-X", out, "-"], work, stdin=readme):
            take("infozip-stream", out)
    seven = shutil.which("7zz") or shutil.which("7z")
    if seven:
        for name, opts in [("7zip-deflate", ["-mx9"]), ("7zip-stored", ["-mx0"]),
                           ("7zip-encrypted", ["-p" + PASSWORD, "-mem=ZipCrypto"]),
                           ("7zip-deflate64", ["-mm=Deflate64"]), ("7zip-bzip2", ["-mm=BZip2"]),
                           ("7zip-aes256-stored", ["-p" + PASSWORD, "-mem=AES256", "-mx0"]),
                           ("7zip-aes256-deflate", ["-p" + PASSWORD, "-mem=AES256", "-mm=Deflate"]),
                           ("7zip-aes128-stored", ["-p" + PASSWORD, "-mem=AES128", "-mx0"]),
                           ("7zip-aes128-deflate", ["-p" + PASSWORD, "-mem=AES128", "-mm=Deflate"])]:
            if run([seven, "a", "-tzip", "-bd", "-y"] + opts + [out, "."], tree):
                take(name, out)
        # One archive of AES, traditional and plain entries, added in turn.
        mixed = os.path.join(work, "mixed.zip")
        if (run([seven, "a", "-tzip", "-bd", "-y", "-p" + PASSWORD, "-mem=AES256", mixed,
                 "readme.txt", "data/noise.bin"], tree) and
                run([seven, "a", "-tzip", "-bd", "-y", "-p" + PASSWORD, "-mem=ZipCrypto", "-mx0",
                     mixed, "data/sub"], tree) and
                run([seven, "a", "-tzip", "-bd", "-y", mixed, "data/empty.txt", "empty-folder",
                     "Grüße"], tree)):
            with open(mixed, "rb") as f:
                seeds["7zip-aes-mixed"] = f.read()
        # The first version of the format keeps the CRC beside the code.
        if "7zip-aes256-deflate" in seeds:
            seeds["7zip-aes256-version1"] = aes_version1(seeds["7zip-aes256-deflate"], tree)
    bsdtar = shutil.which("bsdtar")
    if bsdtar:
        for name, opts in [("bsdtar-deflate", []),
                           ("bsdtar-stored", ["--options", "zip:compression=store"]),
                           ("bsdtar-encrypted", ["--options", "zip:encryption=zipcrypt",
                                                 "--passphrase", PASSWORD]),
                           ("bsdtar-aes256", ["--options", "zip:encryption=aes256",
                                              "--passphrase", PASSWORD])]:
            if run([bsdtar, "--format", "zip", "-cf", out] + opts + sorted(os.listdir(tree)),
                   tree):
                take(name, out)

    # Python's zipfile: stored and deflated entries, a comment, an extra
    # field, and a streamed archive (data descriptors, no seeking back).
    for name, method in [("python-deflate", zipfile.ZIP_DEFLATED),
                         ("python-stored", zipfile.ZIP_STORED)]:
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", method) as zf:
            for n in names:
                path = os.path.join(tree, n)
                info = zipfile.ZipInfo(n + "/" if os.path.isdir(path) else n, (2024, 5, 6, 7, 8, 10))
                info.compress_type = method
                if name == "python-stored" and n == "readme.txt":
                    info.extra = struct.pack("<HH", 0xCAFE, 4) + b"abcd"
                data = b"" if os.path.isdir(path) else open(path, "rb").read()
                zf.writestr(info, data)
            zf.comment = b"an archive comment"
        seeds[name] = buffer.getvalue()

    class Stream(io.RawIOBase):
        def __init__(self):
            self.data = b""

        def writable(self):
            return True

        def write(self, b):
            self.data += bytes(b)
            return len(b)

    stream = Stream()
    with zipfile.ZipFile(stream, "w", zipfile.ZIP_DEFLATED) as zf:
        with zf.open(zipfile.ZipInfo("streamed.txt", (2024, 1, 2, 3, 4, 6)), "w") as entry:
            entry.write(b"streamed data " * 50)
    seeds["python-streamed"] = stream.data
    return seeds


def read_record(program):
    at = program.find(MARKER)
    selfcrc, zip_at, text_at, end, total, flags = struct.unpack_from("<IIIIII", program, at + 8)
    return zip_at, text_at, flags


def mksfx_seeds(mksfx, work, tree):
    seeds = {}
    if not mksfx or not os.path.exists(mksfx):
        print("make_archive_seeds: no mksfx: its seeds are skipped", file=sys.stderr)
        return seeds
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(EPOCH), TZ="UTC")
    pwfile = os.path.join(work, "password")
    with open(pwfile, "w") as f:
        f.write(PASSWORD + "\n")

    def build(name, opts, out="p.exe", source=tree):
        path = os.path.join(work, out)
        try:
            subprocess.run([mksfx, "-q", "-o", path] + opts + [source], check=True, env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except (OSError, subprocess.CalledProcessError):
            print("make_archive_seeds: mksfx failed for " + name, file=sys.stderr)
            return None
        return path

    # --encrypt alone writes AES-256.
    builds = [
        ("mksfx-texts", ["--start-message", "Go on?", "--title", "Demo", "--info", "About",
                         "--default-folder", "C:\\Demo"], 0),
        ("mksfx-stored", ["-l", "0", "--no-text"], OPT_ASK_OVERWRITE),
        ("mksfx-encrypted", ["--encrypt", "--password-file", pwfile], 0),
        ("mksfx-aes128", ["--encrypt", "--encryption", "aes128", "--password-file", pwfile], 0),
        ("mksfx-aes192", ["--encrypt", "--encryption", "aes192", "-l", "0", "--password-file",
                          pwfile], 0),
        ("mksfx-zipcrypto", ["--encrypt", "--encryption", "zipcrypto", "--password-file", pwfile],
         0),
        ("mksfx-marked", ["--default-folder", "C:\\Demo"], OPT_ZONE_MARK | OPT_ASK_OVERWRITE)]
    # 7-Zip's archive of AES, traditional and plain entries, taken as it is.
    mixed = os.path.join(work, "mixed.zip")
    if os.path.exists(mixed):
        builds.append(("mksfx-aes-mixed", [], 0))
    for name, opts, options in builds:
        path = build(name, opts, source=mixed if name == "mksfx-aes-mixed" else tree)
        if not path:
            continue
        with open(path, "rb") as f:
            program = f.read()
        zip_at, text_at, flags = read_record(program)
        text = program[text_at:zip_at] if text_at else b""
        zipdata = program[zip_at:]
        seeds[name] = header(MODE_NORMAL, options, flags=flags, text=text) + zipdata
        if name == "mksfx-texts":
            # The same file for the start-up checks: the record as the
            # builder would patch it, and once with the self-check computed.
            seeds["mksfx-startup"] = header(MODE_STARTUP, flags=flags, text=text,
                                            startup=startup_fields(text, zipdata, flags)) + zipdata
            fields = startup_fields(text, zipdata, flags)
            fields["crc"] = 0
            seeds["mksfx-startup-computed"] = header(
                MODE_STARTUP, OPT_COMPUTE_SELF_CHECK, flags=flags, text=text,
                startup=fields) + zipdata

    # Spanned sets of .ZIP and of .EXE volumes: the program fills most of
    # the first disk, the rest of the data goes on the second.  As one
    # volume, cut where mksfx cut them, and with the second volume cut once
    # more.
    for exe, aes in ((False, False), (True, False), (False, True)):
        name = "mksfx-spanned" + ("-exe" if exe else "") + ("-aes" if aes else "")
        opts = ["--volume-size", "40k", "-l", "0"] + (["--exe-volumes"] if exe else []) + (
            ["--encrypt", "--password-file", pwfile] if aes else [])
        spandir = os.path.join(work, name)
        os.makedirs(spandir)
        if not build(name, opts, os.path.join(name, "setup.exe")):
            continue
        disks = sorted(d for d in os.listdir(spandir) if d.startswith("setup-disk"))
        disks.sort(key=lambda d: int(d[len("setup-disk"):]))
        with open(os.path.join(spandir, disks[0], "setup.EXE"), "rb") as f:
            program = f.read()
        zip_at, text_at, flags = read_record(program)
        text = program[text_at:zip_at] if text_at else b""
        volumes = []
        for i, d in enumerate(disks):
            if exe and i == 0:
                volumes.append(program[zip_at:])
            else:
                with open(os.path.join(spandir, d, "setup.EXE" if exe else "setup.ZIP"), "rb") as f:
                    volumes.append(f.read())
        whole = b"".join(volumes)
        options = OPT_EXE_VOLUMES if exe else 0
        seeds[name + "-one-volume"] = header(MODE_SPANNED, options, flags=flags, text=text) + whole
        if len(volumes) == 2:
            cut = len(volumes[0])
            seeds[name] = header(MODE_VOLUMES, options, flags=flags, text=text,
                                 cuts=(cut, 0)) + whole
            seeds[name + "-three"] = header(
                MODE_VOLUMES, options | OPT_THREE_VOLUMES, flags=flags, text=text,
                cuts=(cut, cut + len(volumes[1]) // 2)) + whole
        else:
            print("make_archive_seeds: %s: %d volumes" % (name, len(volumes)), file=sys.stderr)
    return seeds


def local(name, data, flags=0, method=0, crc=None, csize=None, usize=None, extra=b""):
    crc = zlib.crc32(data) if crc is None else crc
    csize = len(data) if csize is None else csize
    usize = len(data) if usize is None else usize
    return (struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, 0x6000, 0x5A21, crc,
                        csize, usize, len(name), len(extra)) + name + extra + data)


def end_record(count=0, comment=b""):
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, 0, 0, len(comment)) + comment

AES_RECORD = struct.pack("<HH", 0x9901, 7)  # the AES extra field's header ID and size


def patch_aes(zipdata, version=None, vendor=None, strength=None, method=None, crc=None):
    """The archive with every AES extra field (local and central) given
    these values, and the CRC fields of the entries named in crc (a map of
    name to CRC) set."""
    data = bytearray(zipdata)
    at = data.find(AES_RECORD)
    while at >= 0:
        if version is not None:
            struct.pack_into("<H", data, at + 4, version)
        if vendor is not None:
            data[at + 6:at + 8] = vendor
        if strength is not None:
            data[at + 8] = strength
        if method is not None:
            struct.pack_into("<H", data, at + 9, method)
        at = data.find(AES_RECORD, at + 1)
    # Local and central headers: signature, CRC, name length and name offsets.
    for signature, crc_at, length_at, name_at in ((b"PK\x03\x04", 14, 26, 30),
                                                  (b"PK\x01\x02", 16, 28, 46)):
        at = data.find(signature)
        while crc and at >= 0:
            length = struct.unpack_from("<H", data, at + length_at)[0]
            name = bytes(data[at + name_at:at + name_at + length]).decode("utf-8", "replace")
            if name in crc:
                struct.pack_into("<I", data, at + crc_at, crc[name])
            at = data.find(signature, at + 4)
    return bytes(data)


def aes_version1(zipdata, tree):
    """The archive's AES entries in the first version, their CRCs filled in."""
    crcs = {}
    for folder, _, names in os.walk(tree):
        for n in names:
            path = os.path.join(folder, n)
            with open(path, "rb") as f:
                crcs[os.path.relpath(path, tree)] = zlib.crc32(f.read())
    return patch_aes(zipdata, version=1, crc=crcs)


def aes_hostile_seeds(work):
    """Small archives of one stored AES-256 entry from 7-Zip, damaged in one
    place each: the code, the data, the extra field's values, a size too
    small for salt, verifier and code, the encrypted flag, the CRC of the
    first version; a wrong password; and an entry unzipped, replaced by
    itself, then by a copy whose code fails."""
    seven = shutil.which("7zz") or shutil.which("7z")
    if not seven:
        return {}
    folder = os.path.join(work, "aes-small")
    os.makedirs(folder)
    text = b"a small file, encrypted\n" * 3
    with open(os.path.join(folder, "x.txt"), "wb") as f:
        f.write(text)
    out = os.path.join(work, "small.zip")
    archives = {}
    for password in (PASSWORD, "wrong"):
        if not run([seven, "a", "-tzip", "-bd", "-y", "-mx0", "-p" + password, "-mem=AES256", out,
                    "x.txt"], folder):
            return {}
        with open(out, "rb") as f:
            archives[password] = f.read()
        os.remove(out)
    zipdata = archives[PASSWORD]
    entry = zipdata[:zipdata.find(b"PK\x01\x02")]  # the local header and its data

    def changed(at, value=None):
        b = bytearray(entry)
        b[at] = b[at] ^ 0x40 if value is None else value
        return bytes(b)

    short = bytearray(entry)
    struct.pack_into("<I", short, 18, 16 + 2 + 10 - 1)
    bad_code = changed(len(entry) - 1)
    return {
        "aes-bad-code": bad_code + end_record(),
        "aes-bad-data": changed(len(entry) - 10 - 5) + end_record(),
        "aes-vendor": patch_aes(entry, vendor=b"AF") + end_record(),
        "aes-strength": patch_aes(entry, strength=4) + end_record(),
        "aes-inner-method": patch_aes(entry, method=12) + end_record(),
        "aes-short": bytes(short) + end_record(),
        "aes-unflagged": changed(6, entry[6] & 0xFE) + end_record(),
        "aes-version1-crc": patch_aes(entry, version=1, crc={"x.txt": zlib.crc32(text) ^ 1}) +
                            end_record(),
        "aes-wrong-password": archives["wrong"],
        "aes-replace": entry + entry + bad_code + end_record(),
    }


def hostile_seeds():
    """Small archives no encoder writes: names and sizes that the walker
    must refuse or pass over safely."""
    raw = zlib.compressobj(9, zlib.DEFLATED, -15)
    deflated = raw.compress(b"hello " * 40) + raw.flush()
    return {
        "hostile-parent": local(b"../escape.txt", b"x") + end_record(),
        "hostile-nul-folder": local(b"a/b/x\0/", b"") + end_record(),
        "hostile-lead-folder": local(b"/lead/", b"") + local(b"/lead/f.txt", b"f") + end_record(),
        "hostile-device": local(b"dir/CON.txt", b"c") + local(b"LPT1", b"l") + end_record(),
        "hostile-drive": local(b"C:evil.txt", b"e") + end_record(),
        "hostile-backslash": local(b"a\\..\\..\\b.txt", b"b") + end_record(),
        "hostile-folder-data": local(b"folder/", b"data in a folder") + local(b"f", b"1") +
                               end_record(),
        "hostile-huge-skip": local(b"big/", b"", csize=0x80000000) + end_record(),
        # A skip of -34 as a signed offset: back to the same header.
        "hostile-skip-back": local(b"big/", b"", csize=(1 << 32) - 34) + end_record(),
        "hostile-deflate-sizes": local(b"d.txt", deflated, method=8, crc=zlib.crc32(b"hello " * 40),
                                       usize=240) + end_record(),
        "hostile-duplicates": local(b"same.txt", b"1") + local(b"same.txt", b"2") + end_record(),
        "hostile-descriptor": local(b"desc.txt", b"dd", flags=8) +
                              struct.pack("<IIII", 0x08074B50, zlib.crc32(b"dd"), 2, 2) +
                              end_record(),
        "hostile-spanned-marker": b"PK\x07\x08" + local(b"s.txt", b"span") + end_record(),
        # Streamed: the header's CRC and sizes left to the descriptor.  An
        # empty file and a folder are taken; data, Deflate or stored, never.
        "hostile-streamed-deflate": local(b"s.txt", deflated, flags=8, method=8, crc=0, csize=0,
                                          usize=0) +
                                    struct.pack("<IIII", 0x08074B50, zlib.crc32(b"hello " * 40),
                                                len(deflated), 240) + end_record(),
        "hostile-streamed-empty": local(b"e/", b"", flags=8) + struct.pack("<IIII", 0x08074B50, 0, 0, 0) +
                                  local(b"e/f", b"", flags=8) + struct.pack("<IIII", 0x08074B50, 0, 0, 0) +
                                  end_record(),
        "hostile-deflate-empty": local(b"d.txt", b"", method=8) + end_record(),
        # Names flagged UTF-8: letters beyond ASCII, look-alikes of the dot
        # and the backslash, and forms that are not UTF-8 at all.
        "utf8-names": local("Grüße/ソフト.txt".encode(), b"1", flags=UTF8) +
                      local("😀/e\u0301．．＼¥.txt".encode(), b"2", flags=UTF8) +
                      local("．．/x".encode(), b"3", flags=UTF8) + end_record(),
        "utf8-overlong-dots": local(b"\xC0\xAE\xC0\xAE/evil", b"e", flags=UTF8) + end_record(),
        "utf8-surrogate": local(b"s\xED\xA0\x80.txt", b"s", flags=UTF8) + end_record(),
        "utf8-device": local("COM¹.txt".encode(), b"d", flags=UTF8) + end_record(),
        # Shift-JIS names without the flag, read in code page 932: 0x5C as
        # a trail byte.
        "cp932-names": header(MODE_NORMAL, OPT_CODE_PAGE_932) +
                       local(b"\x83\x5C\x83\x74\x83\x67/", b"") +
                       local(b"\x83\x5C\x83\x74\x83\x67/\x83\x5C", b"f") + end_record(),
    }


def main():
    folder = sys.argv[1]
    # The host build's mksfx unless told otherwise.
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    mksfx = os.environ.get("SFX_MKSFX") or os.path.join(repo, "build", "host", "mksfx")
    if len(sys.argv) > 3 and sys.argv[2] == "--mksfx":
        mksfx = sys.argv[3]
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        tree = os.path.join(work, "tree")
        names = make_tree(tree)
        seeds = encoder_seeds(work, tree, names)
        seeds.update(mksfx_seeds(mksfx, work, tree))
        seeds.update(aes_hostile_seeds(work))
    seeds.update(hostile_seeds())
    # Archives behind a header: overwrite questions answered No and then
    # Cancel, and encrypted entries in a file whose record asks for no
    # password.
    seeds["ask-overwrite"] = header(MODE_NORMAL, OPT_ASK_OVERWRITE, answers=b"\x07\x02\0\0") + \
        local(b"same.txt", b"1") + local(b"same.txt", b"2") + local(b"same.txt", b"3") + \
        end_record()
    if "infozip-encrypted" in seeds:
        seeds["no-password"] = header(MODE_NORMAL) + seeds["infozip-encrypted"]
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
