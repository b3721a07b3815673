#!/usr/bin/env python3
"""Builder benchmarks, run by hand (not tests).

    bench/mksfx_bench.py ratio [--rounds 5] [--levels 9] [--also NAME=MKSFX]
                               [--megabytes 200] [FOLDER]
        mksfx at its default level against `zip -9 -r` and
        `7zz a -tzip -mx9` on one folder (default: a corpus of about
        200 MB of real files gathered from /usr/share and /usr/include into
        build/bench/builder-corpus, leaving out names that a self-extractor
        refuses).  mksfx and zip run in interleaved rounds; 7-Zip, which
        takes minutes and whose archive is the same each time, once.
        Prints each one's payload (mksfx: the archive after the program)
        against 7-Zip's, and the medians of its wall time against zip's,
        its processor time and its peak memory.  --levels adds other mksfx
        levels; --also adds another mksfx (an earlier build, say) to the
        same rounds.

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
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.path.join(ROOT, "build", "bench")
MKSFX = os.path.join(WORK, "mksfx")


def run(cmd, **kw):
    subprocess.run(cmd, check=True, **kw)


def build(*targets):
    run(["cmake", "-S", ROOT, "-B", WORK, "-G", "Ninja", "-DSFX_SANITIZE=OFF",
         "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DSFX_WIN32_BUILD=" + os.path.join(ROOT, "build", "win32")],
        stdout=subprocess.DEVNULL)
    run(["ninja", "-C", WORK] + list(targets), stdout=subprocess.DEVNULL)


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


# Names a self-extractor refuses (see docs/mksfx.md, NAMES AND SIZES).
RESERVED = {"con", "prn", "aux", "nul"} | {"%s%d" % (d, i) for d in ("com", "lpt") for i in range(1, 10)}


def acceptable(name):
    try:
        name.encode("utf-8")
    except UnicodeEncodeError:
        return False
    if any(c in '<>:"|?*\\' or ord(c) < 32 for c in name) or name[-1] in ". ":
        return False
    return name.split(".")[0].lower() not in RESERVED


def gather(megabytes, name="builder-corpus", tops=("/usr/share", "/usr/include"), smallest=0):
    """Real files from /usr (under tops), as many as fit in the budget, none
    under smallest bytes or over 20 MB; of names that differ only in case
    (one file on Windows), the first.  Kept under WORK/name between runs."""
    corpus = os.path.join(WORK, name)
    stamp = corpus + ".done"
    if os.path.exists(stamp) and open(stamp).read().startswith("%d MB:" % megabytes):
        return corpus
    shutil.rmtree(corpus, ignore_errors=True)
    budget = megabytes * 1000 * 1000
    total = files = 0
    spelled = {}  # lower case -> the spelling taken, for every path and its folders
    for top in tops:
        for folder, dirs, names in os.walk(top):
            dirs.sort()
            for name in sorted(names):
                source = os.path.join(folder, name)
                if os.path.islink(source) or not os.path.isfile(source):
                    continue
                size = os.path.getsize(source)
                if not smallest <= size <= 20 * 1000 * 1000 or total + size > budget:
                    continue
                parts = os.path.relpath(source, "/usr").split("/")
                if not all(acceptable(p) for p in parts):
                    continue
                prefixes = ["/".join(parts[:i]) for i in range(1, len(parts) + 1)]
                if any(spelled.get(p.lower(), p) != p for p in prefixes) or prefixes[-1].lower() in spelled:
                    continue
                for p in prefixes:
                    spelled[p.lower()] = p
                target = os.path.join(corpus, *parts)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copy2(source, target)
                total += size
                files += 1
    open(stamp, "w").write("%d MB: %d files, %d bytes\n" % (megabytes, files, total))
    return corpus


def measure(cmd, cwd=None):
    """Wall time, processor time (user + system) and peak resident set of cmd."""
    report = os.path.join(WORK, "time.txt")
    start = time.perf_counter()
    status = subprocess.call(["/usr/bin/time", "-o", report, "-f", "%U %S %M"] + cmd, cwd=cwd,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit("failed (%d): %s" % (status, " ".join(cmd)))
    user, system, peak = open(report).read().split()[-3:]
    return wall, float(user) + float(system), int(peak) / 1024.0  # MiB


def ratio(folder, rounds, levels, also):
    total, files = folder_size(folder)
    tmp = tempfile.mkdtemp(dir=WORK)
    contenders = []  # (name, output, command, runs in every round)
    for level in levels:
        out = os.path.join(tmp, "l%d.exe" % level)
        name = "mksfx" + (" (default level 9)" if level == 9 else " -l %d" % level)
        contenders.append((name, out, [MKSFX, "-q", "-l", str(level), "-o", out, folder], True))
    for name, program in also:
        out = os.path.join(tmp, name + ".exe")
        contenders.append((name, out, [program, "-q", "-o", out, folder], True))
    out = os.path.join(tmp, "zip9.zip")
    contenders.append(("zip -9 -r", out, ["zip", "-q", "-r", "-9", out, "."], True))
    out = os.path.join(tmp, "7z.zip")
    contenders.append(("7zz a -tzip -mx9", out, ["7zz", "a", "-bso0", "-bd", "-tzip", "-mx9", out, "."],
                       False))
    results = {name: [] for name, _, _, _ in contenders}
    sizes = {}
    try:
        for round_ in range(rounds):
            for name, out, cmd, every in contenders:
                if round_ > 0 and not every:
                    continue
                if os.path.exists(out):
                    os.unlink(out)
                results[name].append(measure(cmd, cwd=folder))
                sizes[name] = os.path.getsize(out) - (stub_part(out) if out.endswith(".exe") else 0)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("%s: %d files, %.1f MB" % (folder, files, total / 1e6))
    seven = sizes["7zz a -tzip -mx9"]
    zip_wall = statistics.median(w for w, _, _ in results["zip -9 -r"])
    print("%-26s %12s %9s %8s %9s %8s %9s" % ("", "payload", "vs 7-Zip", "wall s", "vs zip -9",
                                              "cpu s", "peak MiB"))
    for name, _, _, _ in contenders:
        walls, cpus, peaks = zip(*results[name])
        wall = statistics.median(walls)
        print("%-26s %12d %8.4fx %8.2f %8.2fx %8.2f %9.1f" % (
            name, sizes[name], sizes[name] / seven, wall, wall / zip_wall,
            statistics.median(cpus), statistics.median(peaks)))
    print("(medians of %d interleaved rounds; 7-Zip: one run; %d processors)" % (rounds, os.cpu_count()))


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
    r.add_argument("folder", nargs="?")
    r.add_argument("--rounds", type=int, default=5)
    r.add_argument("--megabytes", type=int, default=200)
    r.add_argument("--levels", default="9", help="mksfx levels, comma-separated")
    r.add_argument("--also", action="append", default=[], metavar="NAME=MKSFX",
                   help="another mksfx to run in the same rounds")
    g = sub.add_parser("large")
    g.add_argument("--megabytes", type=int, default=1024)
    g.add_argument("--wine", action="store_true")
    args = parser.parse_args()
    if args.what == "ratio":
        build("mksfx")
        also = [a.split("=", 1) for a in args.also]
        if any(len(a) != 2 for a in also):
            sys.exit("--also takes NAME=MKSFX")
        ratio(args.folder or gather(args.megabytes), args.rounds,
              [int(l) for l in args.levels.split(",")], also)
    else:
        build("sfxrun", "mksfx")
        large(args.megabytes, args.wine)


if __name__ == "__main__":
    sys.exit(main())
