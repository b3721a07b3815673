#!/usr/bin/env python3
"""The Debian package as a user gets it: made by the release build, checked
by lintian, installed with dpkg into a root of its own (never into this
machine's), used there, and removed again.

Usage: package_test.py --source DIR --release DIR --win32 DIR --mksfx HOST_MKSFX --work DIR

The release build (DIR, configured here when it is not yet) makes the
package from the Windows programs of --win32.  The root holds a dpkg
database that knows this machine's copies of the package's dependencies,
so that dpkg checks them as it would on installing here.
"""
import argparse
import filecmp
import glob
import os
import re
import shutil
import subprocess
import sys
import zlib

PACKAGE = "quarvo-sfx"
# What the package installs, and nothing else: the program needs no other
# file at run time.
FILES = {
    "usr/bin/mksfx",
    "usr/share/man/man1/mksfx.1.gz",
    "usr/share/doc/quarvo-sfx/copyright",
    "usr/share/doc/quarvo-sfx/changelog.gz",
    "usr/share/doc/quarvo-sfx/mksfx.md.gz",
    "usr/share/quarvo-sfx/mksfx.exe",
}
# A small folder to build from: a text, a nested file and bytes that do
# not compress.
SAMPLE = {
    "readme.txt": b"Quarvo package test\n" * 40,
    "docs/guide.txt": b"".join(b"line %d of the guide\n" % i for i in range(200)),
    "data/random.bin": bytes((i * 7919 + (i >> 3) * 104729) % 251 for i in range(3000)),
}


class Failed(Exception):
    pass


def run(command, **kwargs):
    """Runs command; a failure shows its output."""
    result = subprocess.run(command, capture_output=True, text=True, errors="replace",
                            stdin=subprocess.DEVNULL, **kwargs)
    if result.returncode != 0:
        raise Failed("%s: exit %d\n%s%s" % (" ".join(command), result.returncode,
                                             result.stdout, result.stderr))
    return result


def make_package(args):
    if not os.path.exists(os.path.join(args.release, "CMakeCache.txt")):
        run(["cmake", "-S", args.source, "-B", args.release, "-G", "Ninja", "-DSFX_RELEASE=ON",
             "-DSFX_WIN32_BUILD=" + args.win32])
    for old in glob.glob(os.path.join(args.release, "package", "*.deb")):
        os.remove(old)
    run(["cmake", "--build", args.release, "--target", "package"])
    debs = glob.glob(os.path.join(args.release, "package", "*.deb"))
    if len(debs) != 1:
        raise Failed("the release build made %d packages: %s" % (len(debs), debs))
    return debs[0]


def check_contents(deb):
    listing = run(["dpkg-deb", "--contents", deb]).stdout
    files = {line.split()[-1][2:] for line in listing.splitlines() if not line.startswith("d")}
    if files != FILES:
        raise Failed("the package holds %s; expected %s" % (sorted(files), sorted(FILES)))


def check_lintian(deb):
    result = subprocess.run(["lintian", "--fail-on", "error,warning", "--info", deb],
                            capture_output=True, text=True)
    tags = [l for l in (result.stdout + result.stderr).splitlines()
            if not l.startswith("running with root privileges")]
    print("lintian: " + ("; ".join(tags) or "no tags"))
    if result.returncode != 0:
        raise Failed("lintian found errors or warnings:\n" + "\n".join(tags))


def make_root(root, deb):
    """A dpkg database in root that holds this machine's entries for the
    package's dependencies, each with an empty file list."""
    shutil.rmtree(root, ignore_errors=True)
    admin = os.path.join(root, "var/lib/dpkg")
    for folder in ("info", "updates", "triggers"):
        os.makedirs(os.path.join(admin, folder))
    arch = run(["dpkg-deb", "--field", deb, "Architecture"]).stdout.strip()
    depends = run(["dpkg-deb", "--field", deb, "Depends"]).stdout
    names = [re.match(r"\s*([^\s(:]+)", d).group(1) for d in depends.split(",") if d.strip()]
    with open(os.path.join(admin, "status"), "w") as status:
        for name in names:
            query = name + ":" + arch
            status.write(run(["dpkg-query", "--status", query]).stdout + "\n")
            listed = run(["dpkg-query", "--show", "--showformat", "${binary:Package}",
                          query]).stdout
            open(os.path.join(admin, "info", listed + ".list"), "w").close()


def dpkg(root, work, *command):
    return run(["dpkg", "--root=" + root, "--log=" + os.path.join(work, "dpkg.log")] +
               list(command))


def check_version(mksfx, deb, win32):
    version = run(["dpkg-deb", "--field", deb, "Version"]).stdout.strip()
    with open(os.path.join(win32, "sfx.exe"), "rb") as f:
        stub = f.read()
    expected = ["mksfx %s (Quarvo Self-Extractor)" % version,
                "built-in stub: sfx.exe, %d bytes, CRC-32 0x%08X" % (len(stub), zlib.crc32(stub))]
    shown = run([mksfx, "--version"]).stdout.splitlines()
    if shown != expected:
        raise Failed("mksfx --version says %s; expected %s" % (shown, expected))


def check_builds(mksfx, host_mksfx, work):
    """The installed mksfx builds a self-extractor that passes its own test
    and unzips with a Zip tool, byte for byte as the sanitizer build makes
    it."""
    sample = os.path.join(work, "sample")
    for name, data in SAMPLE.items():
        os.makedirs(os.path.dirname(os.path.join(sample, name)), exist_ok=True)
        with open(os.path.join(sample, name), "wb") as f:
            f.write(data)
    env = dict(os.environ, SOURCE_DATE_EPOCH="1700000000")
    installed = os.path.join(work, "installed.exe")
    host = os.path.join(work, "host.exe")
    run([mksfx, "-o", installed, sample], env=env)
    run([host_mksfx, "-q", "-o", host, sample], env=env)
    if not filecmp.cmp(installed, host, shallow=False):
        raise Failed("the installed mksfx and the sanitizer build made different files")
    tested = run([mksfx, "--test", installed]).stdout
    if "OK, 3 files tested" not in tested:
        raise Failed("mksfx --test says: " + tested)
    # A Zip tool that reads programs by their sections is told it is a Zip.
    unzipped = os.path.join(work, "unzipped")
    run(["7zz", "x", "-tzip", "-o" + unzipped, installed])
    for name, data in SAMPLE.items():
        with open(os.path.join(unzipped, name), "rb") as f:
            if f.read() != data:
                raise Failed("7zz x -tzip unzipped %s wrong" % name)


def check_man(page):
    result = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, text=True,
                            env=dict(os.environ, MANWIDTH="80"))
    if result.returncode != 0 or result.stderr:
        raise Failed("man -l %s: exit %d\n%s" % (page, result.returncode, result.stderr))
    for shown in ("mksfx - make, list and test Quarvo self-extractors", "EXIT STATUS"):
        if shown not in result.stdout:
            raise Failed("man -l does not show %r" % shown)


def check_removed(root, work):
    dpkg(root, work, "--purge", PACKAGE)
    left = [os.path.relpath(os.path.join(folder, name), root)
            for folder, folders, files in os.walk(root)
            for name in folders + files
            if not os.path.relpath(os.path.join(folder, name), root).startswith("var")]
    if left:
        raise Failed("left after removing the package: %s" % sorted(left))
    status = subprocess.run(["dpkg-query", "--root=" + root, "--show", PACKAGE],
                            capture_output=True, text=True)
    if status.returncode == 0:
        raise Failed("dpkg still knows the package: " + status.stdout)


def step(what, function, *arguments):
    """One step of the test: its result, or the test ends saying why."""
    try:
        value = function(*arguments)
    except Failed as e:
        print("package test: %s: FAILED\n%s" % (what, e))
        sys.exit(1)
    print("package test: %s: ok" % what)
    return value


def main():
    parser = argparse.ArgumentParser()
    for option in ("--source", "--release", "--win32", "--mksfx", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("package test: dpkg needs root; skipped")
        sys.exit(77)
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    root = os.path.join(work, "root")
    mksfx = os.path.join(root, "usr/bin/mksfx")
    deb = step("the package", make_package, args)
    step("its contents", check_contents, deb)
    step("lintian", check_lintian, deb)
    step("a root of its own", make_root, root, deb)
    step("dpkg --install", dpkg, root, work, "--install", deb)
    step("mksfx --version", check_version, mksfx, deb, args.win32)
    step("a self-extractor built, tested and unzipped", check_builds, mksfx, args.mksfx, work)
    step("man -l", check_man, os.path.join(root, "usr/share/man/man1/mksfx.1.gz"))
    step("dpkg --purge", check_removed, root, work)
    print("package test: %s passed" % os.path.basename(deb))


if __name__ == "__main__":
    main()
