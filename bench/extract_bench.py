#!/usr/bin/env python3
"""Extraction benchmark: the host runner against unzip, 7-Zip and bsdtar.

Builds an optimised host tree (build/bench, no sanitizers), gathers a corpus
of about 200 MB of real files from the machine (/usr/share, /usr/include),
zips it with `zip -r -6`, makes a self-extractor of it with mksfx, and then
extracts it with every contender in turn, interleaved, several rounds.
Prints the median wall time and peak memory (maximum resident set) of each.

The files are written to a memory file system (/dev/shm) by default.  On
this machine's ext4 disk, rounds that delete and recreate the same 14,000
files spend most of their time (85% of the host runner's, by perf) in the
inode allocator passing over recently deleted inodes: a cost of the
benchmark's own churn that buries what the programs do.  --out DIR writes
to DIR instead (under build/bench/ for the disk).

usage: bench/extract_bench.py [--rounds N] [--megabytes M] [--out DIR]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

# The builder benchmark's corpus: real files from /usr whose names Windows
# takes as they are (no two differing only in case), which mksfx accepts.
from mksfx_bench import gather

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.path.join(ROOT, "build", "bench")


def run(cmd, **kw):
    subprocess.run(cmd, check=True, **kw)


def build():
    run(["cmake", "-S", ROOT, "-B", WORK, "-G", "Ninja", "-DSFX_SANITIZE=OFF",
         "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DSFX_WIN32_BUILD=" + os.path.join(ROOT, "build", "win32")],
        stdout=subprocess.DEVNULL)
    run(["ninja", "-C", WORK, "sfxrun", "mksfx"], stdout=subprocess.DEVNULL)


def prepare(corpus):
    zip_path = os.path.join(WORK, "extract-corpus.zip")
    exe_path = os.path.join(WORK, "extract-corpus.exe")
    if not os.path.exists(zip_path):
        run(["zip", "-q", "-r", "-6", zip_path, "."], cwd=corpus)
    if not os.path.exists(exe_path):
        run([os.path.join(WORK, "mksfx"), "-o", exe_path, zip_path])
    return zip_path, exe_path


def measure(cmd, out):
    """Wall time, processor time (user + system) and peak resident set (MiB)
    of cmd, run into the emptied folder out.  The times are the kernel's
    accounting to the microsecond (GNU time's own included, the same for
    every command); the peak is GNU time's report of the program alone (a
    fork of this Python would count the interpreter's memory too)."""
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    run(["sync"])
    report = os.path.join(WORK, "time.txt")
    start = time.perf_counter()
    process = subprocess.Popen(["/usr/bin/time", "-o", report, "-f", "%M"] + cmd,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    process.returncode = status  # reaped here
    if status != 0:
        sys.exit("failed (%d): %s" % (status, " ".join(cmd)))
    peak = int(open(report).read().split()[-1]) / 1024.0
    return wall, usage.ru_utime + usage.ru_stime, peak


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--megabytes", type=int, default=200)
    parser.add_argument("--out", help="folder the contenders write to (emptied every round)")
    args = parser.parse_args()
    build()
    corpus = gather(args.megabytes)
    zip_path, exe_path = prepare(corpus)
    out = args.out or ("/dev/shm/sfx-extract-bench" if os.path.isdir("/dev/shm")
                       else os.path.join(WORK, "out"))
    contenders = [
        ("sfxrun (this project)", [os.path.join(WORK, "sfxrun"), "--overwrite", exe_path, out]),
        ("unzip -o -q", ["unzip", "-o", "-q", zip_path, "-d", out]),
        ("7zz x -y", ["7zz", "x", "-y", "-bd", "-o" + out, zip_path]),
        ("bsdtar -xf", ["bsdtar", "-xf", zip_path, "-C", out]),
    ]
    results = {name: [] for name, _ in contenders}
    for _ in range(args.rounds):
        for name, cmd in contenders:
            results[name].append(measure(cmd, out))
    print(open(corpus + ".done").read().strip(),
          "; zip %.1f MB" % (os.path.getsize(zip_path) / 1e6))
    print("%-24s %10s %10s %14s" % ("contender", "wall s", "cpu s", "peak RSS MiB"))
    for name, _ in contenders:
        walls, cpus, peaks = zip(*results[name])
        print("%-24s %10.3f %10.3f %14.2f" % (name, statistics.median(walls),
                                              statistics.median(cpus), statistics.median(peaks)))
    print("(medians of %d interleaved rounds, written to %s)" % (args.rounds, out))
    shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main()
