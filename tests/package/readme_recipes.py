#!/usr/bin/env python3
"""The README's recipes for making self-extractors, run as written: every
`sh` block of its "Making self-extractors" section, one after the other in
one shell, from the top of the checkout with a home folder of their own.
mksfx is the build's (a shell function stands before whatever the recipes
put on the PATH).  Each self-extractor they make must then pass --test.

Usage: readme_recipes.py --source DIR --mksfx MKSFX --work DIR
Exits 77 (skipped) when a program the recipes use is missing.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

# What the recipes make, each tested afterwards (with the password where
# it is encrypted), and the file 7-Zip unpacks from one.
MADE = ["demo.exe", "product-setup.exe", "demo-setup.exe", "tools.exe", "docs.exe",
        "dist/demo-disk1/demo.EXE", "demo-signed.exe"]
UNPACKED = "demo-files/readme.txt"
TOOLS = ["zip", "openssl", "osslsigncode", "7zz"]


def recipes(readme):
    text = open(readme, encoding="utf-8").read()
    section = re.search(r"^## Making self-extractors\n(.*?)^## ", text, re.S | re.M)
    if not section:
        sys.exit("readme_recipes: no section \"Making self-extractors\" in " + readme)
    blocks = re.findall(r"^```sh\n(.*?)^```\n", section.group(1), re.S | re.M)
    if not blocks:
        sys.exit("readme_recipes: no sh block in the section")
    return blocks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--mksfx", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    missing = [t for t in TOOLS if not shutil.which(t)]
    if missing:
        print("skipped: the recipes use " + ", ".join(missing))
        return 77
    shutil.rmtree(args.work, ignore_errors=True)
    home = os.path.join(args.work, "home")
    os.makedirs(home)
    script = "set -euo pipefail\nmksfx() { \"$MKSFX\" \"$@\"; }\n" + "".join(
        recipes(os.path.join(args.source, "README.md")))
    env = dict(os.environ, HOME=home, MKSFX=os.path.abspath(args.mksfx), TZ="UTC")
    run = subprocess.run(["bash", "-c", script], cwd=args.source, env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    failed = 0
    if run.returncode != 0:
        print(run.stdout)
        print("FAILED: the recipes ended with exit code %d" % run.returncode)
        return 1
    made = os.path.join(home, "sfx-recipes")
    for name in MADE:
        command = [args.mksfx, "--test", "-q", os.path.join(made, name)]
        if name == "docs.exe":
            command[2:2] = ["--password-file", os.path.join(made, "secret.txt")]
        test = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True)
        print(("ok: " if test.returncode == 0 else "FAILED: ") + name + " passes --test")
        if test.returncode != 0:
            print(test.stdout)
            failed = 1
    unpacked = os.path.isfile(os.path.join(made, UNPACKED))
    print(("ok: " if unpacked else "FAILED: ") + "7-Zip unpacked " + UNPACKED)
    return failed or (0 if unpacked else 1)


if __name__ == "__main__":
    sys.exit(main())
