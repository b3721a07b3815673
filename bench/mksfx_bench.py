#!/usr/bin/env python3
"""Builder benchmarks, run by hand (not tests).

    bench/mksfx_bench.py ratio [FOLDER...]
        mksfx at levels 1, 6 and 9 against `zip -9` and `7zz a -tzip -mx9`
        on the same folders (default /usr/include and /usr/share/doc):
        archive sizes and wall times.

    bench/mksfx_bench.py large [--megabytes 1024] [--wine]
        makes a self-extractor of about 1 GiB from a generated folder
        (half text that Deflate shrinks, half noise that it stores), times
        the build, `mksfx --test`, and an unattended extraction by the host
        runner; with --wine also by the real sfx.exe under wine (slow
        here: the 32-bit program runs emulated).

Builds an optimised host tree without sanitizers in build/bench (with the
stub of build/win32, which scripts/build.sh makes first).
"""
import argparse
import filecmp
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.path.join(ROOT, "build", "bench")
MKSFX = os.path.join(WORK, "mksfx")


def run(cmd, **kw):
    subprocess.run(cmd, check=True, **kw)


def build():
    run(["cmake", "-S", ROOT, "-B", WORK, "-G", "Ninja", "-DSFX_SANITIZE=OFF",
         "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DSFX_WIN32_BUILD=" + os.path.join(ROOT, "build", "win32")],
        stdout=subprocess.DEVNULL)
    run(["ninja", "-C", WORK, "sfxrun", "mksfx"], stdout=subprocess.DEVNULL)


def timed(cmd, env=None, cwd=None):
    start = time.perf_counter()
    run(cmd, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def folder_size(folder):
    total = files = 0
    for base, _, names in os.walk(folder, followlinks=True):
        for name in names:
            path = os.path.join(base, name)
            if os.path.isfile(path):
                total += os.path.getsize(path)
                files += 1
    return total, files


def stub_part(exe):
    """The bytes in front of the archive (stub and texts), from --list."""
    out = subprocess.run([MKSFX, "--list", exe], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.strip().startswith("archive"):
            return int(line.split()[2].rstrip(","), 16)
    return 0


def ratio(folders):
    tmp = tempfile.mkdtemp(dir=WORK)
    try:
        for folder in folders:
            total, files = folder_size(folder)
            print("%s: %d files, %.1f MB" % (folder, files, total / 1e6))
            rows = []
            for level in (1, 6, 9):
                out = os.path.join(tmp, "l%d.exe" % level)
                t = timed([MKSFX, "-q", "-l", str(level), "-o", out, folder])
                rows.append(("mksfx -l %d (archive part)" % level,
                             os.path.getsize(out) - stub_part(out), t))
            out = os.path.join(tmp, "zip9.zip")
            t = timed(["zip", "-q", "-r", "-9", out, "."], cwd=folder)
            rows.append(("zip -r -9", os.path.getsize(out), t))
            out = os.path.join(tmp, "7z.zip")
            t = timed(["7zz", "a", "-bso0", "-bd", "-tzip", "-mx9", out, "."], cwd=folder)
            rows.append(("7zz a -tzip -mx9", os.path.getsize(out), t))
            best = rows[2][1]
            print("  %-28s %14s %9s %8s" % ("", "bytes", "vs -l 9", "seconds"))
            for name, size, t in rows:
                print("  %-28s %14d %8.2f%% %8.2f" % (name, size, 100.0 * size / best, t))
            for name in os.listdir(tmp):
                os.unlink(os.path.join(tmp, name))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def make_large(folder, megabytes):
    stamp = folder + ".done"
    if os.path.exists(stamp) and open(stamp).read() == str(megabytes):
        return
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    rng = random.Random(1)
    words = ["".join(rng.choice("abcdefghijklmnop") for _ in range(rng.randint(2, 10)))
             for _ in range(20000)]
    piece = 16 << 20
    for i in range(megabytes // 16):
        path = os.path.join(folder, "part%02d" % (i % 8), "file%03d.%s" % (i, "txt" if i % 2 else "bin"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            if i % 2:
                text = " ".join(rng.choice(words) for _ in range(400000)).encode()
                while f.tell() < piece:
                    f.write(text[: piece - f.tell()])
            else:
                f.write(rng.randbytes(piece))
    open(stamp, "w").write(str(megabytes))


def large(megabytes, wine):
    folder = os.path.join(WORK, "large-input")
    make_large(folder, megabytes)
    total, files = folder_size(folder)
    exe = os.path.join(WORK, "large.exe")
    out = os.path.join(WORK, "large-out")
    print("input: %d files, %.1f MiB" % (files, total / 1048576.0))
    t = timed([MKSFX, "-q", "-o", exe, folder])
    print("mksfx build:        %7.1f s  -> %.1f MiB" % (t, os.path.getsize(exe) / 1048576.0))
    print("mksfx --test:       %7.1f s" % timed([MKSFX, "-q", "--test", exe]))
    shutil.rmtree(out, ignore_errors=True)
    t = timed([os.path.join(WORK, "sfxrun"), "--overwrite", exe, out])
    same = compare(folder, out)
    print("host runner unzip:  %7.1f s  (%s)" % (t, "same files" if same else "DIFFERENT"))
    if wine:
        shutil.rmtree(out, ignore_errors=True)
        prefix = os.path.join(WORK, "wineprefix")
        env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        if not os.path.exists(os.path.join(prefix, "system.reg")):
            subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        os.makedirs(out)
        target = "Z:" + out.replace("/", "\\")
        t = timed(["xvfb-run", "-a", "wine", exe, "-auto", target], env=env)
        same = compare(folder, out)
        print("sfx.exe under wine: %7.1f s  (%s)" % (t, "same files" if same else "DIFFERENT"))
        subprocess.run(["wineserver", "-k"], env=env)
    shutil.rmtree(out, ignore_errors=True)


def compare(a, b):
    for base, _, names in os.walk(a):
        for name in names:
            left = os.path.join(base, name)
            right = os.path.join(b, os.path.relpath(left, a))
            if not os.path.exists(right) or not filecmp.cmp(left, right, shallow=False):
                return False
    return True


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="what", required=True)
    r = sub.add_parser("ratio")
    r.add_argument("folders", nargs="*", default=["/usr/include", "/usr/share/doc"])
    g = sub.add_parser("large")
    g.add_argument("--megabytes", type=int, default=1024)
    g.add_argument("--wine", action="store_true")
    args = parser.parse_args()
    build()
    if args.what == "ratio":
        ratio(args.folders)
    else:
        large(args.megabytes, args.wine)


if __name__ == "__main__":
    sys.exit(main())
