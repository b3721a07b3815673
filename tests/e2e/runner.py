#!/usr/bin/env python3
"""Runs end-to-end scenario files: the real sfx.exe under wine in Xvfb,
driven by driver.exe, its transcript compared with the scenario's own text.

    runner.py --win32 DIR --mksfx FILE --work DIR [--update] SCENARIO_FILE...
    runner.py --win32 DIR --work DIR --template-only

A scenario file reads like the transcript it expects (tests/e2e/README.md
describes the commands).  Every command line is followed by the lines that
it is expected to print, indented by two spaces; the runner runs the
commands, rebuilds the file with the lines actually printed, and shows a
unified diff when the two differ.  --update writes the rebuilt text back.

Each run of this program has its own wine prefix (a copy of a template
prefix made once per build folder), its own wineserver and its own Xvfb
display, and stops them at the end, also on failure.
"""
import argparse
import binascii
import contextlib
import datetime
import difflib
import fcntl
import filecmp
import hashlib
import os
import queue
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import sfxpatch  # noqa: E402
from icon_file import icon_file  # noqa: E402

# Bump when the template's contents change, so old templates are rebuilt.
TEMPLATE_VERSION = "1"
FIXTURE_TIME = 1704164646  # 2024-01-02 03:04:06 UTC: the entries' time in fixtures
SCENARIO_TIMEOUT = 120  # seconds per scenario for the driver run, a safety net only

PREPARE = {"make", "patch", "patch-raw", "crc", "poke", "flip", "truncate", "cut", "rebase", "file", "fill",
           "mkdir", "read-only", "data", "join", "copy", "zip", "7z", "bsdtar-zip", "icon", "sign",
           "dpi", "small-disk"}
CHECK = {"tree", "sizes", "count", "cat", "same", "methods", "entries"}
DRIVER = {"start", "window", "use", "click", "command", "close", "close-dialog", "settext", "text",
          "controls", "key", "keyto", "shot", "exit", "exit-unattended", "timeout", "sleep", "mount",
          "drive", "env", "register", "settle", "choose", "closed"}


class Failure(Exception):
    pass


class Stop(Exception):
    pass


class Skip(Exception):
    """A preparation cannot be made here (a peer tool is not installed): the
    scenario is reported skipped, not run."""


def on_signal(signum, frame):
    raise Stop("stopped by signal %d" % signum)


def log(message):
    print(message, flush=True)


# --- wine and the display ---------------------------------------------------

def wine_env(prefix, display=None):
    env = dict(os.environ)
    for name in ("WINEPREFIX", "WINEARCH", "WINEDEBUG", "DISPLAY", "WINEDLLOVERRIDES",
                 "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env.update(WINEPREFIX=prefix, WINEDEBUG="-all", TZ="UTC", LANG="C.UTF-8",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    if display:
        env["DISPLAY"] = display
    return env


def run_quiet(args, env, timeout=600, cwd=None):
    subprocess.run(args, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=timeout, check=True)


def wine_version():
    return subprocess.run(["wine", "--version"], capture_output=True, text=True,
                          timeout=60).stdout.strip()


def make_template(work_root):
    """The prefix every run copies: booted once, fonts installed, and wine
    told to draw its own window frames (no window manager runs in Xvfb)."""
    template = os.path.join(work_root, "template-prefix")
    stamp_text = "%s %s\n" % (TEMPLATE_VERSION, wine_version())
    stamp = os.path.join(template, ".e2e-stamp")
    os.makedirs(work_root, exist_ok=True)
    with open(os.path.join(work_root, "template.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(stamp) and open(stamp).read() == stamp_text:
            return template
        log("e2e: making the wine prefix template (once per build folder)")
        started = time.time()
        building = template + ".new"
        shutil.rmtree(building, ignore_errors=True)
        shutil.rmtree(template, ignore_errors=True)
        env = wine_env(building)
        env["WINEARCH"] = "win32"
        try:
            run_quiet(["wineboot", "-i"], env)
            run_quiet(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed",
                       "/d", "N", "/f"], env)
            run_quiet(["wineserver", "-w"], env)
        finally:
            subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
        fonts = os.path.join(building, "drive_c", "windows", "Fonts")
        os.makedirs(fonts, exist_ok=True)
        for name in os.listdir("/usr/share/wine/fonts"):
            shutil.copy(os.path.join("/usr/share/wine/fonts", name), fonts)
        with open(os.path.join(building, ".e2e-stamp"), "w") as f:
            f.write(stamp_text)
        os.rename(building, template)
        log("e2e: template ready in %.1f s" % (time.time() - started))
        return template


def die_with_parent():
    # Xvfb ends when this runner ends, even when it is killed outright.
    import ctypes
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class Session:
    """A private prefix, wineserver and Xvfb display for one run."""

    def __init__(self, args, work_root, name):
        self.args = args
        self.prefix = os.path.join(work_root, name, "prefix")
        self.xvfb = None
        self.display = None
        self.env = None

    def __enter__(self):
        started = time.time()
        template = make_template(os.path.dirname(os.path.dirname(self.prefix)))
        shutil.rmtree(self.prefix, ignore_errors=True)
        os.makedirs(os.path.dirname(self.prefix), exist_ok=True)
        subprocess.run(["cp", "-a", template, self.prefix], check=True)
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp", "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            raise Failure("Xvfb did not start")
        self.display = ":" + number
        self.env = wine_env(self.prefix, self.display)
        # A persistent server makes each program start cheap; it also ends by
        # itself a while after its last program if this runner is killed.
        run_quiet(["wineserver", "-p30"], self.env)
        # Wine's background services inherit the streams of the first program:
        # start them with every stream detached, before anything is captured.
        run_quiet(["wine", "cmd", "/c", "exit"], self.env)
        log("e2e: prefix, wineserver and display %s ready in %.1f s"
            % (self.display, time.time() - started))
        return self

    def __exit__(self, *exc):
        if self.env:
            subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
            with contextlib.suppress(Exception):
                subprocess.run(["wineserver", "-w"], env=self.env, timeout=30)
        if self.xvfb:
            self.xvfb.terminate()
            with contextlib.suppress(Exception):
                self.xvfb.wait(10)
            if self.xvfb.poll() is None:
                self.xvfb.kill()
        # A prefix is 600 MB; a copy of the template costs half a second.
        if not self.args.keep_prefix:
            shutil.rmtree(self.prefix, ignore_errors=True)
        return False


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# --- scenario files ---------------------------------------------------------

class Command:
    def __init__(self, text, lineno):
        self.text = text
        self.lineno = lineno
        self.verb = text.split()[0]
        self.expected = []  # lines without the two-space indent
        self.actual = None

    @property
    def kind(self):
        if self.verb in PREPARE:
            return "prepare"
        if self.verb in CHECK:
            return "check"
        return "driver"


class Scenario:
    def __init__(self, name, lineno):
        self.name = name
        self.lineno = lineno
        self.items = []  # Command objects and verbatim lines (str)

    def commands(self):
        return [i for i in self.items if isinstance(i, Command)]


def parse_file(path):
    """Returns (leading verbatim lines, scenarios)."""
    lead, scenarios = [], []
    current = None
    last = None
    with open(path, encoding="utf-8") as f:
        for lineno, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if line.startswith("  ") and last is not None:
                last.expected.append(line[2:])
                continue
            if line.startswith(" "):
                raise Failure("%s:%d: indented line without a command" % (path, lineno))
            if not line.strip() or line.startswith("#"):
                (current.items if current else lead).append(line)
                continue
            words = line.split()
            if words[0] == "scenario":
                if len(words) != 2:
                    raise Failure("%s:%d: scenario NAME (one word)" % (path, lineno))
                current = Scenario(words[1], lineno)
                scenarios.append(current)
                last = None
                continue
            if current is None:
                raise Failure("%s:%d: command before the first scenario line" % (path, lineno))
            if words[0] not in PREPARE | CHECK | DRIVER:
                raise Failure("%s:%d: unknown command %s" % (path, lineno, words[0]))
            last = Command(line, lineno)
            current.items.append(last)
    names = [s.name for s in scenarios]
    if len(set(names)) != len(names):
        raise Failure("%s: scenario names must differ" % path)
    for s in scenarios:
        order = [c.kind for c in s.commands()]
        rank = {"prepare": 0, "driver": 1, "check": 2}
        if any(rank[a] > rank[b] for a, b in zip(order, order[1:])):
            raise Failure("%s:%d: scenario %s: preparations first, then the driver's commands, "
                          "then the checks" % (path, s.lineno, s.name))
    return lead, scenarios


def render(lead, scenarios, use_actual):
    out = list(lead)
    for s in scenarios:
        out.append("scenario " + s.name)
        for item in s.items:
            if isinstance(item, str):
                out.append(item)
                continue
            out.append(item.text)
            lines = item.actual if use_actual and item.actual is not None else item.expected
            out.extend("  " + l for l in lines)
    return out


# --- running one scenario ---------------------------------------------------

class Context:
    def __init__(self, args, session, scenario_file, work):
        self.args = args
        self.session = session
        self.here = os.path.dirname(os.path.abspath(scenario_file))
        self.work = work
        self.work_win = windows_path(work)
        self.sfx = os.path.join(args.win32, "sfx.exe")

    def values(self):
        return {"{work}": self.work_win, "{unix-work}": self.work,
                "{sfx}": windows_path(self.sfx), "{here}": self.here,
                "{win32}": windows_path(self.args.win32),
                "{unix-win32}": os.path.abspath(self.args.win32),
                "{samples}": os.path.join(ROOT, "samples")}

    def substitute(self, text, raw=False):
        """Replaces the {names}.  Inside a quoted text a value is written
        with its backslashes escaped, so it reads back as itself; raw=True
        (a command line for "start") replaces them as they are."""
        out, i, quoted = [], 0, False
        values = self.values()
        while i < len(text):
            c = text[i]
            if c == "\\" and quoted:
                out.append(text[i:i + 2])
                i += 2
                continue
            if c == '"' and not raw:
                quoted = not quoted
            name = next((n for n in values if text.startswith(n, i)), None)
            if name:
                out.append(values[name].replace("\\", "\\\\") if quoted else values[name])
                i += len(name)
                continue
            out.append(c)
            i += 1
        return "".join(out)

    def unsubstitute(self, text):
        """Output lines name the scenario's folder as {work}, the Windows
        build's folder as {win32}."""
        for name, path in (("{work}", self.work_win), ("{win32}", windows_path(self.args.win32))):
            for form in (path, path.upper(), path.lower()):
                text = text.replace(form.replace("\\", "\\\\"), name).replace(form, name)
        return text

    def path(self, name):
        # Words reach the commands as bytes decoded one byte a character;
        # the file system gets the bytes the scenario wrote (UTF-8 names).
        try:
            name = os.fsdecode(name.encode("latin-1"))
        except UnicodeEncodeError:
            pass
        return os.path.join(self.work, name)


def quote_text(data):
    out = []
    for c in data:
        if c == 0x5C:
            out.append("\\\\")
        elif c == 0x22:
            out.append('\\"')
        elif c == 10:
            out.append("\\n")
        elif c == 13:
            out.append("\\r")
        elif c == 9:
            out.append("\\t")
        elif c < 0x20 or c >= 0x7F:
            out.append("\\x%02x" % c)
        else:
            out.append(chr(c))
    return '"' + "".join(out) + '"'


def unquote_text(text):
    """The bytes of a text written as quote_text writes it."""
    if len(text) < 2 or text[0] != '"' or text[-1] != '"':
        raise Failure("expected a quoted text: %s" % text)
    body, out, i = text[1:-1], bytearray(), 0
    while i < len(body):
        c = body[i]
        if c == "\\" and i + 1 < len(body):
            n = body[i + 1]
            if n == "x":
                out.append(int(body[i + 2:i + 4], 16))
                i += 4
                continue
            out += {"n": b"\n", "r": b"\r", "t": b"\t"}.get(n, n.encode("utf-8"))
            i += 2
            continue
        out += c.encode("utf-8")
        i += 1
    return bytes(out)


def split_words(text):
    """Words separated by spaces; a word in double quotes is a quoted text
    (escapes as in quote_text).  Returns bytes: a scenario's text is UTF-8,
    and so are the names it gives."""
    words, i = [], 0
    while i < len(text):
        if text[i] == " ":
            i += 1
            continue
        if text[i] == '"':
            j = i + 1
            while j < len(text) and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            if j >= len(text):
                raise Failure("unterminated text: %s" % text)
            words.append(unquote_text(text[i:j + 1]))
            i = j + 1
            continue
        j = text.find(" ", i)
        j = len(text) if j < 0 else j
        words.append(text[i:j].encode("utf-8"))
        i = j
    return words


# Byte values drawn with unequal weights (value v about sqrt(v) times as
# likely as the next): Deflate shrinks such data by about a tenth, with
# literals only, the way it does poorly compressible binary files.
SKEWED = bytes(i * i >> 8 for i in range(256))


def make_data(ctx, args):
    """data PATH SIZE KIND: generated bytes, the same on every machine; the
    pseudo-random ones come from SHAKE-256 seeded with PATH."""
    kinds = ("random", "skewed", "zeros")
    if len(args) != 3 or not args[1].isdigit() or args[2] not in kinds:
        raise Failure("usage: data PATH SIZE random|skewed|zeros")
    path, size, kind = ctx.path(args[0]), int(args[1]), args[2]
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if kind == "zeros":
        data = bytes(size)
    else:
        data = hashlib.shake_256(args[0].encode("latin-1")).digest(size)
        if kind == "skewed":
            data = data.translate(SKEWED)
    with open(path, "wb") as f:
        f.write(data)
    return []


# Folders small-disk mounted on, unmounted when their file's scenarios end.
MOUNTED = []


def small_disk(ctx, args):
    """small-disk FOLDER SIZE: a file system of SIZE bytes (tmpfs) on FOLDER,
    so that a write there can fail for want of room."""
    if len(args) != 2 or not args[1].isdigit():
        raise Failure("usage: small-disk FOLDER SIZE")
    path = ctx.path(args[0])
    os.makedirs(path, exist_ok=True)
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s,mode=0777" % args[1], "tmpfs",
                             path], capture_output=True, text=True)
    if result.returncode != 0:
        return ["error mount: %s" % result.stderr.strip()]
    MOUNTED.append(path)
    return []


def unmount_all():
    while MOUNTED:
        subprocess.run(["umount", "-l", MOUNTED.pop()], capture_output=True)


def copy_files(ctx, args):
    """copy FOLDER SOURCE...: installed files or folders (absolute paths)
    copied into FOLDER under their own names."""
    if len(args) < 2:
        raise Failure("usage: copy FOLDER SOURCE...")
    folder = ctx.path(args[0])
    os.makedirs(folder, exist_ok=True)
    missing = []
    for source in args[1:]:
        target = os.path.join(folder, os.path.basename(source.rstrip("/")))
        if os.path.isdir(source):
            shutil.copytree(source, target)
        elif os.path.isfile(source):
            shutil.copyfile(source, target)
        else:
            missing.append("error copy: %s is missing (scripts/setup.sh installs it)" % source)
    return missing


def make_zip(ctx, args):
    """zip NAME FOLDER [7zz]: a Zip file of FOLDER's files, every file
    compressed with Deflate at the highest level.  Without 7zz, by Python's
    zipfile, which deflates even where that makes a file larger (zlib then
    writes stored blocks inside the Deflate stream); with 7zz, by 7-Zip,
    whose encoder chooses its own matches and codes."""
    if len(args) not in (2, 3) or args[2:] not in ([], ["7zz"]):
        raise Failure("usage: zip NAME FOLDER [7zz]")
    target, folder = ctx.path(args[0]), ctx.path(args[1])
    if args[2:]:
        if not shutil.which("7zz"):
            return ["error 7zz is not installed (scripts/setup.sh installs it)"]
        # 7-Zip reads names in the locale's encoding: UTF-8 names need a
        # UTF-8 locale (it stores them as UTF-8 with the flag).
        result = subprocess.run(["7zz", "a", "-tzip", "-mm=Deflate", "-mx=9", target, "."],
                                cwd=folder, capture_output=True, text=True, errors="replace",
                                timeout=300, env=dict(os.environ, LC_ALL="C.UTF-8"))
        if result.returncode != 0:
            return ["error 7zz exit %d: %s" % (result.returncode,
                                               (result.stderr or result.stdout).strip())]
        return []
    stamp = datetime.datetime.fromtimestamp(FIXTURE_TIME, datetime.timezone.utc)
    with zipfile.ZipFile(target, "w") as z:
        for base, dirs, files in os.walk(folder):
            dirs.sort()
            for name in sorted(files):
                full = os.path.join(base, name)
                info = zipfile.ZipInfo(os.path.relpath(full, folder), stamp.timetuple()[:6])
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(full, "rb") as f:
                    z.writestr(info, f.read(), compresslevel=9)
    return []


def fixture_times(ctx, names):
    """Dates the files and folders named (and everything under a folder) as
    the fixtures' entries, so a peer's Zip file records the same times on
    every machine."""
    for name in names:
        top = ctx.path(name)
        if not os.path.exists(top):
            raise Failure("%s is missing" % name)
        for folder, dirs, files in os.walk(top, topdown=False):
            for entry in files + dirs:
                os.utime(os.path.join(folder, entry), (FIXTURE_TIME, FIXTURE_TIME))
        os.utime(top, (FIXTURE_TIME, FIXTURE_TIME))


def run_peer(ctx, tool, command):
    """Runs a peer's archiver in the scenario's folder, in UTC (the Zip
    times it writes are local times) and a UTF-8 locale."""
    if not shutil.which(tool):
        raise Skip("%s is not installed (scripts/setup.sh installs it)" % tool)
    # The words are a scenario's bytes, one a character (see Context.path).
    result = subprocess.run([tool.encode()] + [w.encode("latin-1") for w in command],
                            cwd=ctx.work, capture_output=True, text=True,
                            errors="replace", timeout=300,
                            env=dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8"))
    if result.returncode != 0:
        return ["error %s exit %d: %s" % (tool, result.returncode,
                                          (result.stderr or result.stdout).strip())]
    return []


SEVEN_ZIP_CIPHERS = ("AES256", "AES192", "AES128", "ZipCrypto")


def seven_zip(ctx, args):
    """7z ZIP PASSWORD CIPHER FILE...: adds the files or folders (names as
    given, relative to the scenario's folder) to the Zip file ZIP, made if
    missing, with 7-Zip: Deflate at the highest level (7-Zip stores a file
    Deflate does not shrink), encrypted with CIPHER (AES256, AES192, AES128,
    ZipCrypto) and PASSWORD, or with neither when both are "-"."""
    plain = args[1:3] == ["-", "-"]
    if len(args) < 4 or not plain and (args[1] == "-" or args[2] not in SEVEN_ZIP_CIPHERS):
        raise Failure("usage: 7z ZIP PASSWORD|- %s|- FILE..." % "|".join(SEVEN_ZIP_CIPHERS))
    fixture_times(ctx, args[3:])
    cipher = [] if plain else ["-mem=" + args[2], "-p" + args[1]]
    return run_peer(ctx, "7zz", ["a", "-tzip", "-bd", "-mm=Deflate", "-mx=9"] + cipher +
                    [args[0], "--"] + args[3:])


def bsdtar_zip(ctx, args):
    """bsdtar-zip ZIP PASSWORD CIPHER FILE...: a new Zip file ZIP of the
    files or folders (names as given, relative to the scenario's folder) by
    bsdtar, encrypted with CIPHER (aes256, aes128, traditional) and
    PASSWORD.  It writes data descriptors, extra fields of times and owners,
    the first AES version (the CRC kept) but for files under 20 bytes."""
    if len(args) < 4 or args[2] not in ("aes256", "aes128", "traditional"):
        raise Failure("usage: bsdtar-zip ZIP PASSWORD aes256|aes128|traditional FILE...")
    fixture_times(ctx, args[3:])
    return run_peer(ctx, "bsdtar", ["--format", "zip", "--options", "zip:encryption=" + args[2],
                                    "--passphrase", args[1], "-cf", args[0], "--"] + args[3:])


def make_icon(ctx, args):
    """icon PATH SIDE...: an .ico file of 32-bit bitmaps, one of each side
    in pixels (1-256), each a colour of its own, the same on every machine."""
    if len(args) < 2 or not all(a.isdigit() and 1 <= int(a) <= 256 for a in args[1:]):
        raise Failure("usage: icon PATH SIDE... (sides 1-256)")
    data, _ = icon_file([int(a) for a in args[1:]])
    path = ctx.path(args[0])
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return []


def sign_file(ctx, args):
    """sign NAME: signs the file in place with osslsigncode, as an author
    signs a finished self-extractor, with a throwaway certificate made once
    per run (openssl)."""
    if len(args) != 1:
        raise Failure("usage: sign NAME")
    for tool in ("openssl", "osslsigncode"):
        if not shutil.which(tool):
            return ["error %s is not installed (scripts/setup.sh installs it)" % tool]
    folder = os.path.dirname(ctx.session.prefix)  # this run's folder
    key, cert = os.path.join(folder, "sign-key.pem"), os.path.join(folder, "sign-cert.pem")
    if not os.path.exists(cert):
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=E2e Test", "-keyout", key, "-out", cert],
                       capture_output=True, timeout=120, check=True)
    path = ctx.path(args[0])
    signed = path + ".signed"
    result = subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-n", "E2e",
                             "-in", path, "-out", signed], capture_output=True, text=True,
                            errors="replace", timeout=120)
    if result.returncode != 0:
        return ["error osslsigncode exit %d: %s" % (result.returncode,
                                                    (result.stderr or result.stdout).strip())]
    os.replace(signed, path)
    return []


def set_dpi(ctx, args):
    """dpi N: the display's pixels per inch (wine's LogPixels; 96 is the
    default) for every program started afterwards in this run's prefix,
    so for every scenario of the file: keep scenarios at another DPI in a
    file of their own."""
    if len(args) != 1 or not args[0].isdigit() or not 48 <= int(args[0]) <= 480:
        raise Failure("usage: dpi N (48-480)")
    run_quiet(["wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
               "REG_DWORD", "/d", args[0], "/f"], ctx.session.env, timeout=120)
    return []


def run_prepare(ctx, command):
    words = split_words(ctx.substitute(command.text))
    verb, args = words[0].decode(), words[1:]
    if verb == "make":
        if len(args) < 2:
            raise Failure("usage: make NAME [mksfx options] INPUT")
        stub = [b"--stub", ctx.args.stub.encode()] if ctx.args.stub else []
        # Every entry gets one fixed time, whenever the samples were checked out.
        env = dict(os.environ, TZ="UTC", SOURCE_DATE_EPOCH=str(FIXTURE_TIME))
        result = subprocess.run([ctx.args.mksfx.encode(), b"-q"] + stub + args[1:-1] +
                                [b"-o", args[0], args[-1]], cwd=ctx.work, env=env,
                                capture_output=True, text=True, errors="replace", timeout=120)
        if result.returncode != 0:
            return ["error mksfx exit %d: %s" % (result.returncode,
                                                 (result.stderr or result.stdout).strip())]
        return []
    args = [a.decode("latin-1") for a in args]
    if verb == "file":
        if len(args) != 2:
            raise Failure('usage: file PATH "TEXT"')
        path = ctx.path(args[0])
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(args[1].encode("latin-1"))
        os.utime(path, (FIXTURE_TIME, FIXTURE_TIME))
        return []
    if verb == "fill":
        # fill PATH SIZE: SIZE bytes of numbered text lines (compresses well).
        if len(args) != 2 or not args[1].isdigit():
            raise Failure("usage: fill PATH SIZE")
        path, size = ctx.path(args[0]), int(args[1])
        os.makedirs(os.path.dirname(path), exist_ok=True)
        lines = b"".join(b"line %07d of the filler text\n" % i for i in range(size // 30 + 1))
        with open(path, "wb") as f:
            f.write(lines[:size])
        return []
    if verb == "mkdir":
        for name in args:
            os.makedirs(ctx.path(name), exist_ok=True)
        return []
    if verb == "read-only":
        # read-only PATH...: no write permission, which wine reports as
        # FILE_ATTRIBUTE_READONLY.
        for name in args:
            path = ctx.path(name)
            os.chmod(path, os.stat(path).st_mode & ~0o222)
        return []
    if verb == "data":
        return make_data(ctx, args)
    if verb == "join":
        # join PATH PART...: the parts one after the other in one file.
        if len(args) < 2:
            raise Failure("usage: join PATH PART...")
        with open(ctx.path(args[0]), "wb") as out:
            for part in args[1:]:
                with open(ctx.path(part), "rb") as f:
                    shutil.copyfileobj(f, out)
        return []
    if verb == "copy":
        return copy_files(ctx, args)
    if verb == "zip":
        return make_zip(ctx, args)
    if verb == "7z":
        return seven_zip(ctx, args)
    if verb == "bsdtar-zip":
        return bsdtar_zip(ctx, args)
    if verb == "icon":
        return make_icon(ctx, args)
    if verb == "sign":
        return sign_file(ctx, args)
    if verb == "dpi":
        return set_dpi(ctx, args)
    if verb == "small-disk":
        return small_disk(ctx, args)
    # The record patch helper's commands: patch, patch-raw, crc, poke, flip, truncate, cut.
    helper = {"patch": "set", "patch-raw": "set-raw"}.get(verb, verb)
    if not args:
        raise Failure("usage: %s FILE ..." % verb)
    try:
        sfxpatch.main(["sfxpatch", ctx.path(args[0]), helper] + args[1:])
    except (ValueError, KeyError, IndexError, SystemExit) as e:
        return ["error %s" % e]
    return []


def run_check(ctx, command):
    words = [w.decode("latin-1") for w in split_words(ctx.substitute(command.text))]
    verb, args = words[0], words[1:]
    if verb == "same":
        return same_tree(ctx, args)
    if verb == "methods":
        return entry_methods(ctx, args)
    if verb == "entries":
        return zip_entry_list(ctx, args)
    if len(args) != 1:
        raise Failure("usage: %s PATH" % verb)
    path = ctx.path(args[0])
    if verb == "cat":
        if not os.path.isfile(path):
            return ["missing"]
        with open(path, "rb") as f:
            data = f.read()
        return [ctx.unsubstitute(quote_text(line))
                for line in data.splitlines(keepends=True)] or ["empty"]
    if not os.path.exists(path):
        return ["missing"]
    if verb == "count":
        found = files_under(path)
        folders = sum(1 for n in found if n.endswith("/"))
        return ["%d files, %d folders" % (len(found) - folders, folders)]
    lines = []
    for folder, dirs, files in os.walk(path):
        dirs.sort()
        rel = os.path.relpath(folder, path)
        for d in dirs:
            lines.append(os.path.normpath(os.path.join(rel, d)) + "/")
        for name in sorted(files):
            full = os.path.join(folder, name)
            with open(full, "rb") as f:
                data = f.read()
            mtime = datetime.datetime.fromtimestamp(int(os.stat(full).st_mtime),
                                                    datetime.timezone.utc)
            stamp = mtime.strftime("%Y-%m-%d %H:%M:%S")
            if verb == "sizes":
                lines.append("%s %d" % (os.path.normpath(os.path.join(rel, name)), len(data)))
            else:
                lines.append("%s %d %08x %s" % (os.path.normpath(os.path.join(rel, name)),
                                                len(data), binascii.crc32(data), stamp))
    return sorted(lines) or ["empty"]


def files_under(top):
    """The relative paths of the files under top, and of its folders with a
    trailing slash."""
    found = set()
    for folder, dirs, files in os.walk(top):
        rel = os.path.relpath(folder, top)
        found.update(os.path.normpath(os.path.join(rel, d)) + "/" for d in dirs)
        found.update(os.path.normpath(os.path.join(rel, f)) for f in files)
    return found


def same_tree(ctx, args):
    """same PATH SOURCE: the tree under PATH holds exactly the files and
    folders of SOURCE, each file byte for byte the same.  For inputs too
    many or too machine-dependent to list with tree."""
    if len(args) != 2:
        raise Failure("usage: same PATH SOURCE")
    path, source = ctx.path(args[0]), ctx.path(args[1])
    if not os.path.isdir(path):
        return ["missing"]
    got, want = files_under(path), files_under(source)
    lines = ["missing " + n for n in sorted(want - got)]
    lines += ["extra " + n for n in sorted(got - want)]
    files = sorted(n for n in want & got if not n.endswith("/"))
    lines += ["differs " + n for n in files
              if not filecmp.cmp(os.path.join(path, n), os.path.join(source, n), shallow=False)]
    return lines or ["%d files, all equal" % len(files)]


def entry_methods(ctx, args):
    """methods NAME: how many file entries of the self-extractor (for a set,
    the program on disk 1) each method has, and how many folder entries, as
    mksfx --list gives them."""
    if len(args) != 1:
        raise Failure("usage: methods NAME")
    result = subprocess.run([ctx.args.mksfx, "--list", ctx.path(args[0])], capture_output=True,
                            text=True, errors="replace", timeout=120)
    if result.returncode != 0:
        return ["error mksfx exit %d: %s" % (result.returncode,
                                             (result.stderr or result.stdout).strip())]
    lines = result.stdout.splitlines()
    heading = next((i for i, l in enumerate(lines) if l.split()[:2] == ["Method", "Size"]), None)
    if heading is None:
        return ["error no entry list in mksfx --list"]
    counts = {}
    for line in lines[heading + 1:]:
        words = line.split()
        if len(words) >= 6:
            # A folder entry is stored with no data whatever the level.
            kind = "folders" if words[-1].endswith(("/", "\\")) else words[0]
            counts[kind] = counts.get(kind, 0) + 1
    return ["%s %d" % (m, n) for m, n in sorted(counts.items())] or ["empty"]


def zip_entry_list(ctx, args):
    """entries NAME: the Zip entries of a self-extractor or Zip file in their
    order, each as NAME METHOD CIPHER [descriptor] (sfxpatch.py's entries)."""
    if len(args) != 1:
        raise Failure("usage: entries NAME")
    path = ctx.path(args[0])
    if not os.path.isfile(path):
        return ["missing"]
    with open(path, "rb") as f:
        data = bytearray(f.read())
    try:
        return [e.describe() for e in sfxpatch.zip_entries(data)] or ["empty"]
    except (ValueError, struct.error) as e:
        return ["error %s" % e]


def run_driver(session, script_path, parts):
    """One driver run for the scenarios of a file.  parts: (ctx, commands)
    per scenario; each part starts with a "scenario NAME FOLDER" line that
    ends what the previous one left running and enters its work folder."""
    with open(script_path, "w", newline="\r\n") as f:
        for ctx, commands in parts:
            f.write("scenario %s %s\n" % (os.path.basename(ctx.work), ctx.work_win))
            for c in commands:
                f.write(ctx.substitute(c.text, raw=c.verb == "start") + "\n")
    driver = os.path.join(session.args.win32, "driver.exe")
    process = subprocess.Popen(["wine", driver, windows_path(script_path)],
                               cwd=os.path.dirname(script_path), env=session.env,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    lines = queue.Queue()

    def reader():
        for raw in process.stdout:
            lines.put(raw.decode("latin-1").rstrip("\r\n"))
        lines.put(None)

    threading.Thread(target=reader, daemon=True).start()
    transcript = []
    limit = SCENARIO_TIMEOUT * len(parts)
    deadline = time.time() + limit
    shots = None
    try:
        while True:
            try:
                line = lines.get(timeout=max(0.1, deadline - time.time()))
            except queue.Empty:
                transcript.append("  error the driver took longer than %d s" % limit)
                break
            if line is None:
                break
            transcript.append(line)
            if line.startswith("scenario "):
                shots = parts[sum(1 for l in transcript if l.startswith("scenario ")) - 1][0]
            elif line.startswith("shot ") and shots:
                shot = shots.path(line.split(None, 1)[1].strip() + ".png")
                subprocess.run(["import", "-display", session.display, "-window", "root",
                                shot], stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               timeout=60)
                process.stdin.write(b"\n")
                process.stdin.flush()
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()
    # Split by scenario, then give each command the lines printed after its echo.
    per_part = []
    for line in transcript:
        if line.startswith("scenario "):
            per_part.append([])
        elif per_part:
            per_part[-1].append(line)
    for index, (ctx, commands) in enumerate(parts):
        outputs = []
        for line in per_part[index] if index < len(per_part) else []:
            if line.startswith("  "):
                if outputs:
                    outputs[-1].append(ctx.unsubstitute(line[2:]))
            elif line:
                outputs.append([])
        for i, c in enumerate(commands):
            c.actual = outputs[i] if i < len(outputs) else ["not run"]
        if len(outputs) > len(commands):
            commands[-1].actual.append("error the driver printed more than its commands")


def file_label(path):
    """group-name for tests/e2e/group/name.scn: names the file's work folder."""
    path = os.path.abspath(path)
    group = os.path.basename(os.path.dirname(path))
    return "%s-%s" % (group, os.path.splitext(os.path.basename(path))[0])


def guarded(step, ctx, command):
    """A runner command's output; a malformed command prints its error."""
    try:
        return step(ctx, command)
    except Failure as e:
        return ["error %s" % e]


def run_file(args, session, path):
    """Prepares every scenario of the file, runs their driver commands in one
    driver run, then does the checks and compares."""
    try:
        return run_scenarios(args, session, path)
    finally:
        unmount_all()


def run_scenarios(args, session, path):
    lead, scenarios = parse_file(path)
    chosen = [s for s in scenarios if not args.only or s.name in args.only]
    started = time.time()
    base = os.path.join(args.work, file_label(path))
    os.makedirs(base, exist_ok=True)
    contexts = {}
    skipped = {}
    parts = []
    for s in chosen:
        work = os.path.join(base, s.name)
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        ctx = contexts[s.name] = Context(args, session, path, work)
        try:
            for c in s.commands():
                if c.kind == "prepare":
                    c.actual = guarded(run_prepare, ctx, c)
        except Skip as e:
            skipped[s.name] = str(e)
            for c in s.commands():
                c.actual = None  # --update keeps the expected text
            continue
        driver = [c for c in s.commands() if c.kind == "driver"]
        if driver:
            parts.append((ctx, driver))
    if parts:
        run_driver(session, os.path.join(base, "driver-script.txt"), parts)
    failed = 0
    for s in chosen:
        ctx = contexts[s.name]
        label = "%s:%s" % (file_label(path), s.name)
        if s.name in skipped:
            log("SKIP %s: %s" % (label, skipped[s.name]))
            continue
        for c in s.commands():
            if c.kind == "check":
                c.actual = guarded(run_check, ctx, c)
        actual = render([], [s], use_actual=True)
        with open(ctx.path("transcript.txt"), "w") as f:
            f.write("\n".join(actual) + "\n")
        expected = render([], [s], use_actual=False)
        if expected == actual:
            log("PASS " + label)
            continue
        failed += 1
        log("FAIL " + label)
        for line in difflib.unified_diff(expected, actual, "expected (%s:%d)" % (path, s.lineno),
                                         "actual", lineterm="", n=3):
            log("    " + line)
    log("e2e: %s: %d scenarios in %.1f s" % (file_label(path), len(chosen), time.time() - started))
    if args.update:
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(render(lead, scenarios, use_actual=True)) + "\n")
    return len(chosen) - len(skipped) - failed, failed, len(skipped)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--win32", required=True,
                        help="the Windows build folder (sfx.exe, driver.exe)")
    parser.add_argument("--mksfx", help="the builder")
    parser.add_argument("--stub", help="build fixtures with this sfx.exe, not mksfx's own")
    parser.add_argument("--work", required=True, help="folder for prefixes and scenario files")
    parser.add_argument("--update", action="store_true", help="write the actual transcripts back")
    parser.add_argument("--only", action="append", help="run only this scenario (repeatable)")
    parser.add_argument("--template-only", action="store_true", help="make the prefix template")
    parser.add_argument("--keep-prefix", action="store_true",
                        help="keep this run's wine prefix (to run the programs again by hand)")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    args.win32 = os.path.abspath(args.win32)
    args.work = os.path.abspath(args.work)
    args.mksfx = args.mksfx and os.path.abspath(args.mksfx)
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)

    for tool in ("wine", "wineserver", "Xvfb", "import"):
        if not shutil.which(tool):
            sys.exit("e2e: %s is not installed (scripts/setup.sh installs it)" % tool)
    if args.template_only:
        make_template(args.work)
        return
    needed = [os.path.join(args.win32, "sfx.exe"), os.path.join(args.win32, "driver.exe")]
    if not args.mksfx or not args.files:
        sys.exit("e2e: --mksfx and at least one scenario file are required")
    for path in needed + [args.mksfx]:
        if not os.path.exists(path):
            sys.exit("e2e: %s is missing (build both trees first)" % path)
    # Parse everything first: a malformed file fails before wine starts.
    for path in args.files:
        parse_file(path)

    name = "+".join(file_label(p) for p in args.files)
    passed = failed = skipped = 0
    started = time.time()
    try:
        with Session(args, args.work, name) as session:
            for path in args.files:
                p, f, k = run_file(args, session, path)
                passed, failed, skipped = passed + p, failed + f, skipped + k
    except (Failure, Stop) as e:
        log("e2e: %s" % e)
        failed += 1
    log("e2e: %.1f s in all" % (time.time() - started))
    log("%d passed, %d failed%s" % (passed, failed, ", %d skipped" % skipped if skipped else ""))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        sys.exit("e2e: %s" % e)
