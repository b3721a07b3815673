#!/usr/bin/env python3
"""Extraction of an AES-256 self-extractor against the same files unencrypted.

Builds the optimised host tree (build/bench, no sanitizers), gathers a
corpus of real files and makes two self-extractors of it with mksfx at the
same level: one plain, one with --encrypt (AES-256).  Then the host runner
extracts each in turn, interleaved (the order turned round every other
round), into an emptied folder on a memory file system, after a first run
of each that checks every file came out whole.  Prints the median wall and
processor time of each, and the ratio AES/plain of the medians and of each
round's pair.

Two corpora: --files small (the default) is the one the other benchmarks
use, about 200 MB of real files from /usr/share and /usr/include (14,000
files, 14 KB on average); --files large takes files of 1 to 20 MB from
/usr.  Every AES entry has a salt of its own, so each derives its keys
anew (PBKDF2, 1,000 iterations of HMAC-SHA1): the many small files show
that cost per entry, the large ones the cost of the data.

--runner PATH runs another build of the host runner (a change to weigh)
on the self-extractors of this one.

usage: bench/aes_extract_bench.py [--files small|large] [--rounds N]
                                  [--megabytes M] [--out DIR] [--runner PATH]
"""
import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys

from extract_bench import ROOT, WORK, measure, run
from mksfx_bench import gather

PASSWORD = "a password of some length"


def build():
    """The runner and the builder, optimised, without sanitizers.  The runner
    is linked statically there, so it takes libcrypto's static library."""
    cache = os.path.join(WORK, "CMakeCache.txt")
    forget = []
    if os.path.exists(cache) and "libcrypto.so" in open(cache).read():
        forget = ["-UOPENSSL_CRYPTO_LIBRARY", "-UOPENSSL_SSL_LIBRARY"]
    run(["cmake", "-S", ROOT, "-B", WORK, "-G", "Ninja", "-DSFX_SANITIZE=OFF",
         "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DOPENSSL_USE_STATIC_LIBS=ON"] + forget,
        stdout=subprocess.DEVNULL)
    run(["ninja", "-C", WORK, "sfxrun", "mksfx"], stdout=subprocess.DEVNULL)


def gather_large(megabytes):
    """Real files of 1 to 20 MB from /usr."""
    return gather(megabytes, "aes-large-corpus", ("/usr/lib", "/usr/share", "/usr/bin", "/usr/libexec"),
                  1000 * 1000)

def prepare(corpus, label):
    """The two self-extractors (kept in build/bench between runs)."""
    password = os.path.join(WORK, "aes-bench-password")
    with open(password, "w") as f:
        f.write(PASSWORD + "\n")
    mksfx = os.path.join(WORK, "mksfx")
    made = {}
    for name, options in (("plain", []), ("aes256", ["--encrypt", "--password-file", password])):
        path = os.path.join(WORK, "aes-bench-%s-%s.exe" % (label, name))
        if not os.path.exists(path):
            run([mksfx, "-q", "-o", path + ".part"] + options + [corpus])
            os.replace(path + ".part", path)
        made[name] = path
    return made, password


def same_tree(a, b):
    """True when the folders hold the same files with the same bytes."""
    compared = filecmp.dircmp(a, b)
    if compared.left_only or compared.right_only or compared.funny_files:
        return False
    _, mismatch, errors = filecmp.cmpfiles(a, b, compared.common_files, shallow=False)
    return not mismatch and not errors and all(
        same_tree(os.path.join(a, d), os.path.join(b, d)) for d in compared.common_dirs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--files", choices=("small", "large"), default="small")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--megabytes", type=int, default=200)
    parser.add_argument("--out", help="folder the runner writes to (emptied every round)")
    parser.add_argument("--runner", help="the host runner to time (default: build/bench's)")
    args = parser.parse_args()
    build()
    corpus = (gather if args.files == "small" else gather_large)(args.megabytes)
    programs, password = prepare(corpus, "%s-%d" % (args.files, args.megabytes))
    out = args.out or ("/dev/shm/sfx-aes-extract-bench" if os.path.isdir("/dev/shm")
                       else os.path.join(WORK, "out"))
    sfxrun = args.runner or os.path.join(WORK, "sfxrun")
    contenders = [
        ("plain", [sfxrun, "--overwrite", programs["plain"], out]),
        ("AES-256", [sfxrun, "--overwrite", "--password-file", password, programs["aes256"], out]),
    ]
    # Each extracts every file as it was, once, before the timed rounds.
    for name, cmd in contenders:
        measure(cmd, out)
        if not same_tree(corpus, out):
            sys.exit("%s: the extracted files differ from the corpus" % name)
    results = {name: [] for name, _ in contenders}
    for round_number in range(args.rounds):
        order = contenders if round_number % 2 == 0 else contenders[::-1]
        for name, cmd in order:
            results[name].append(measure(cmd, out))
    shutil.rmtree(out, ignore_errors=True)

    print("%s files, %s" % (args.files, open(corpus + ".done").read().strip()))
    for name, _ in contenders:
        key = "plain" if name == "plain" else "aes256"
        print("  %-8s self-extractor %.1f MB" % (name, os.path.getsize(programs[key]) / 1e6))
    print("%-10s %10s %10s %14s" % ("", "wall s", "cpu s", "peak RSS MiB"))
    for name, _ in contenders:
        walls, cpus, peaks = zip(*results[name])
        print("%-10s %10.3f %10.3f %14.2f" % (name, statistics.median(walls),
                                              statistics.median(cpus), statistics.median(peaks)))
    plain, aes = results["plain"], results["AES-256"]
    for label, index in (("wall", 0), ("cpu", 1)):
        pairs = sorted(a[index] / p[index] for a, p in zip(aes, plain))
        print("AES/plain %-4s: %.3f (medians); per round %.3f (median, %.3f-%.3f)" % (
            label, statistics.median(a[index] for a in aes) /
            statistics.median(p[index] for p in plain), statistics.median(pairs), pairs[0],
            pairs[-1]))
    print("(%d interleaved rounds, written to %s)" % (args.rounds, out))


if __name__ == "__main__":
    main()
