#!/usr/bin/env python3
"""The man page against mksfx --help: the same options, each taking a value
in both or in neither, the same exit codes; every option the page names is
one mksfx knows; and groff renders the page without a warning.

Usage: man_check.py --mksfx MKSFX --page mksfx.1
"""
import argparse
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--[a-z][a-z0-9-]*|-[a-zA-Z])(?![\w-])")


def options_with_values(terms, is_value):
    """Option -> whether it takes a value, from the texts that introduce
    options ("-o, --output FILE", "--list FILE.exe", "--a X, --b Y"): a
    value is the word after the option that is_value accepts.  A short
    option shares its long option's value."""
    found = {}
    for term in terms:
        for piece in re.split(r"[,;] ", term):
            words = piece.strip(",; ").split()
            for i, word in enumerate(words):
                if OPTION.fullmatch(word):
                    found[word] = i + 1 < len(words) and is_value(words[i + 1])
        names = OPTION.findall(term)
        if len(names) == 2 and not names[0].startswith("--"):
            found[names[0]] = found[names[1]]
    return found


# In --help a value is named in capitals (FILE, N, FILE.ico); the man page
# may list the values themselves (ok|yes-no|ok-cancel).
def help_value(word):
    return re.fullmatch(r"[A-Z][A-Z0-9]*(\.[a-z]+)?", word) is not None


def page_value(word):
    return not OPTION.fullmatch(word)


def help_terms(text):
    """The option column of --help: the text before the description on
    each line that starts an option."""
    terms = []
    for line in text.splitlines():
        if re.match(r"  (-\w, )?--|      --", line):
            terms.append(re.split(r"\s{2,}", line.strip())[0])
    return terms


def help_exit_codes(text):
    codes = text.split("Exit codes:\n", 1)[1]
    return set(re.findall(r"^  (\d+)  ", codes, re.M))


def roff_text(line):
    """A line of the page without its font changes and escapes."""
    line = re.sub(r"\\f[BIRP]|\\%|\\&", "", line)
    return line.replace("\\-", "-").replace("\\e", "\\")


def section(page, name):
    match = re.search(r"^\.SH %s\n(.*?)(?=^\.SH |\Z)" % re.escape(name), page, re.M | re.S)
    if not match:
        sys.exit("man_check: the page has no %s section" % name)
    return match.group(1)


def page_terms(body):
    """The terms of the definitions (.TP, then the term's line)."""
    lines = body.splitlines()
    return [roff_text(lines[i + 1]) for i, l in enumerate(lines[:-1]) if l == ".TP"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mksfx", required=True)
    parser.add_argument("--page", required=True)
    args = parser.parse_args()
    help_text = subprocess.run([args.mksfx, "--help"], capture_output=True, text=True,
                               check=True).stdout
    with open(args.page, encoding="ascii") as f:
        page = f.read()
    failures = []

    in_help = options_with_values(help_terms(help_text), help_value)
    in_page = options_with_values(page_terms(section(page, "OPTIONS")), page_value)
    for name in sorted(set(in_help) | set(in_page)):
        if name not in in_page:
            failures.append("%s is in --help, not in the man page's OPTIONS" % name)
        elif name not in in_help:
            failures.append("%s is in the man page's OPTIONS, not in --help" % name)
        elif in_help[name] != in_page[name]:
            failures.append("%s takes a value in %s only" %
                            (name, "--help" if in_help[name] else "the man page"))

    page_codes = {t.strip() for t in page_terms(section(page, "EXIT STATUS"))}
    if help_exit_codes(help_text) != page_codes:
        failures.append("exit codes: --help gives %s, the man page %s" %
                        (sorted(help_exit_codes(help_text)), sorted(page_codes)))

    # An option mksfx does not know is refused as unknown whatever else the
    # command line lacks.
    for name in sorted(in_page):
        result = subprocess.run([args.mksfx, name], capture_output=True, text=True,
                                stdin=subprocess.DEVNULL)
        if "unknown option" in result.stderr:
            failures.append("mksfx does not know %s: %s" % (name, result.stderr.strip()))

    groff = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", args.page],
                           capture_output=True, text=True)
    if groff.returncode != 0 or groff.stderr:
        failures.append("groff: " + (groff.stderr.strip() or "exit %d" % groff.returncode))

    for f in failures:
        print("man_check: " + f)
    if failures:
        sys.exit(1)
    print("man_check: %d options and %d exit codes agree; the page renders cleanly"
          % (len(in_page), len(page_codes)))


if __name__ == "__main__":
    main()
