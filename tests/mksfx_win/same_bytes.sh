#!/bin/bash
# Runs mksfx.exe under wine and the Linux mksfx on the same inputs and
# compares what they write: self-extractors from a folder (also named
# ../in/ and ..\in\, as shells complete it) and from a Zip file, files compressed in pieces on one thread and on three, a spanned set, a build from a settings file, one with every resource
# option (manifest, icon, version information), names and texts beyond
# ASCII (mksfx.exe asks for the UTF-8 code page in its manifest; without
# it, it refuses them), AES-encrypted self-extractors, and what --list,
# --test and a refused input report.
#
# AES entries start with a salt from the system's random generator, so
# two encrypted builds differ in every entry's salt, verifier, encrypted
# data and code: those are compared by their place and length, every other
# byte must be the same, and each program's output must pass the other's
# --test and extract with 7-Zip to the input.  An AES Zip file given as
# input keeps its encrypted bytes, so its self-extractors are the same
# bytes.
#
#   same_bytes.sh MKSFX.EXE MKSFX WORK_FOLDER
set -euo pipefail
exe=$1 linux=$2 work=$3

if ! command -v wine >/dev/null || [ ! -f "$exe" ]; then
  echo "skipped: no wine or no $exe"
  exit 77
fi

mkdir -p "$work"
work=$(cd "$work" && pwd)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export SOURCE_DATE_EPOCH=1700000000 TZ=UTC
unset DISPLAY WAYLAND_DISPLAY
# One prefix, kept between runs; one persistent wineserver for this run
# (already running after a first wineboot), stopped at the end.
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1 </dev/null || true
wineserver -p 2>/dev/null || true
trap 'wineserver -k 2>/dev/null || true' EXIT
wine cmd /c exit >/dev/null 2>&1 </dev/null || true

cd "$work"
rm -rf in out-win out-linux
mkdir -p in/sub/deeper in/empty out-win out-linux
printf 'hello\n' >in/a.txt
: >in/empty.txt
seq 1 20000 >in/sub/deeper/lines.txt
head -c 70000 /dev/urandom >in/sub/noise.bin
(cd in && zip -q -r ../in.zip .)
# Files of two pieces each: text, joined from pieces compressed apart, and
# noise, which Deflate does not shrink (stored after all).
rm -rf big && mkdir big
seq 1 700000 >big/lines.txt
head -c 4500000 /dev/urandom >big/noise.bin
# Names beyond ASCII: German, Japanese (a folder), an emoji, a decomposed
# accent, a full-width dot; and a Zip file of them made by Python, which
# flags them UTF-8.
rm -rf names names.zip
mkdir -p names/ソフト
printf 'a\n' >names/Grüße.txt
printf 'b\n' >names/ソフト/readme.txt
printf 'c\n' >names/😀.txt
printf 'd\n' >"names/$(printf 'e\xcc\x81').txt"
printf 'e\n' >names/x．．
python3 -c "
import os, zipfile
with zipfile.ZipFile('names.zip', 'w') as z:
    for root, dirs, files in sorted(os.walk('names')):
        for n in sorted(files):
            p = os.path.join(root, n)
            z.write(p, os.path.relpath(p, 'names'))
"
# An icon of two 32-bit bitmaps (16 and 32 pixels), for the resource options.
python3 - <<'PY'
import struct
images = []
for side in (16, 32):
    header = struct.pack("<IiiHHIIiiII", 40, side, 2 * side, 1, 32, 0, 0, 0, 0, 0, 0)
    images.append(header + b"\x40\x80\xc0\xff" * side * side + bytes(side * ((side + 31) // 32 * 4)))
out = struct.pack("<HHH", 0, 1, len(images))
at = 6 + 16 * len(images)
for side, image in zip((16, 32), images):
    out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), at)
    at += len(image)
open("app.ico", "wb").write(out + b"".join(images))
PY
cat >out-win/build.conf <<'CONF'
input = ../in
output = conf.exe
title = Demo Setup
start-message = "Install?\nNow"
start-buttons = yes-no
overwrite = yes
level = 6
CONF
cp out-win/build.conf out-linux/build.conf

failed=0
check() {  # check WHAT COMMAND...: fails the test when COMMAND fails
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}

# Each run: the same arguments (relative paths; wine maps the current
# folder) for both programs, in out-win and out-linux.
run_both() {
  local code=0
  (cd out-win && wine "$exe" "$@" </dev/null >stdout 2>stderr) || code=$?
  echo $code >out-win/code
  code=0
  (cd out-linux && "$linux" "$@" </dev/null >stdout 2>stderr) || code=$?
  echo $code >out-linux/code
  tr -d '\r' <out-win/stdout | sed 's/[A-Za-z]://; s/\\/\//g' >out-win/stdout.txt
  sed 's/[A-Za-z]://; s/\\/\//g' out-linux/stdout >out-linux/stdout.txt
}
same() { cmp "out-win/$1" "out-linux/$1"; }
# The same bytes but for the random ones of AES entries (the salt to the
# code, found through the central directory), in at least one entry.
same_but_aes() {
  python3 - "out-win/$1" "out-linux/$1" <<'PY'
import struct, sys
def masked(path):
    d = bytearray(open(path, "rb").read())
    end = d.rfind(b"PK\x05\x06")
    count, _, at = struct.unpack_from("<HII", d, end + 10)
    aes = 0
    for _ in range(count):
        method, packed = struct.unpack_from("<H", d, at + 10)[0], struct.unpack_from("<I", d, at + 20)[0]
        name, extra, comment = struct.unpack_from("<HHH", d, at + 28)
        local = struct.unpack_from("<I", d, at + 42)[0]
        if method == 99:
            data = local + 30 + sum(struct.unpack_from("<HH", d, local + 26))
            d[data:data + packed] = bytes(packed)
            aes += 1
        at += 46 + name + extra + comment
    return aes, bytes(d)
(a, x), (b, y) = masked(sys.argv[1]), masked(sys.argv[2])
sys.exit(0 if a > 0 and a == b and x == y else 1)
PY
}

run_both -q -o folder.exe ../in
check "a folder: exit 0" test "$(cat out-win/code)$(cat out-linux/code)" = 00
check "a folder: the same bytes" same folder.exe

# A folder named with a separator at its end, as shells complete it and
# every recipe writes it (the C library's stat on Windows refuses that
# form); an output named so is a folder, refused as such.
run_both -q -o slash.exe ../in/
check "a folder given as ../in/: the bytes of ../in" \
  sh -c 'cmp out-win/slash.exe out-win/folder.exe && cmp out-linux/slash.exe out-linux/folder.exe'
(cd out-win && wine "$exe" -q -o backslash.exe '..\in\' </dev/null >stdout 2>stderr) || true
check "a folder given as ..\\in\\: the bytes of ../in" cmp out-win/backslash.exe out-win/folder.exe
mkdir -p out-win/made out-linux/made
run_both -q -o made/ ../in/
check "an output named made/, a folder: exit 2 from both" \
  test "$(cat out-win/code)$(cat out-linux/code)" = 22
check "an output named made/, a folder: said so" grep -q "made/: is a folder" out-win/stderr
(cd out-win && wine "$exe" -q -o 'made\' ../in </dev/null >stdout 2>stderr) && code=0 || code=$?
check "an output named made\\, a folder: exit 2" test "$code" = 2

run_both -q -o zip.exe ../in.zip
check "a Zip file: the same bytes" same zip.exe

run_both -q --threads 1 -o big1.exe ../big
check "files in pieces, one thread: exit 0" test "$(cat out-win/code)$(cat out-linux/code)" = 00
check "files in pieces, one thread: the same bytes" same big1.exe
run_both -q --threads 3 -o big3.exe ../big
check "files in pieces, three threads: the bytes of one" cmp out-win/big3.exe out-linux/big1.exe
check "files in pieces, three threads: the same bytes" same big3.exe

run_both -q --exe-volumes --volume-size 48k -o set.exe ../in
check "a spanned set: the same disks" diff -r out-win/set-disk1 out-linux/set-disk1
for d in out-linux/set-disk*; do
  check "a spanned set: $(basename "$d")" diff -r "$d" "out-win/$(basename "$d")"
done

run_both -q --config build.conf
check "a settings file: the same bytes" same conf.exe

run_both -q --execution-level highestAvailable --icon ../app.ico --product-name "Demo" \
  --product-version 1.2 --file-version 1.2.3.4 --company "Demo Co" --description "Demo setup" \
  --copyright "(c) Demo Co" --original-filename setup.exe -o resources.exe ../in
check "every resource option: exit 0" test "$(cat out-win/code)$(cat out-linux/code)" = 00
check "every resource option: the same bytes" same resources.exe

run_both -q --title "Grüße" --start-message "Übung?" -o names.exe ../names
check "names beyond ASCII: exit 0" test "$(cat out-win/code)$(cat out-linux/code)" = 00
check "names beyond ASCII: the same bytes" same names.exe
run_both -q --codepage 1251 --title "Привет" -o names-zip.exe ../names.zip
check "flagged names of a Zip file, a Cyrillic title: exit 0" \
  test "$(cat out-win/code)$(cat out-linux/code)" = 00
check "flagged names of a Zip file, a Cyrillic title: the same bytes" same names-zip.exe
printf 'input = ../in\noutput = japanese.exe\ncodepage = 932\ntitle = ソフトのセットアップ\n' \
  >out-win/japanese.conf
cp out-win/japanese.conf out-linux/japanese.conf
run_both -q --config japanese.conf
check "a Japanese title in code page 932: exit 0" test "$(cat out-win/code)$(cat out-linux/code)" = 00
check "a Japanese title in code page 932: the same bytes" same japanese.exe
run_both -q --codepage 932 --title "a¥b" -o yen.exe ../in
check "a character the code page lacks (no best fit): exit 3 from both" \
  test "$(cat out-win/code)$(cat out-linux/code)" = 33

# mksfx.exe where Windows ignores the manifest's UTF-8 code page (a copy
# whose setting is changed to no known value): it gets the command line in
# the ANSI code page, so it refuses texts and file names beyond ASCII
# rather than take them through it (where U+FF0E would come back as ".");
# a settings file, read as bytes, still gives the same program.
python3 -c "
import sys
data = open(sys.argv[1], 'rb').read()
assert data.count(b'>UTF-8</activeCodePage>') == 1
open(sys.argv[2], 'wb').write(data.replace(b'>UTF-8</activeCodePage>', b'>xxxxx</activeCodePage>'))
" "$exe" legacy.exe
rm -rf lookalike && mkdir lookalike && printf 'x\n' >lookalike/a．txt
win_exe=$exe
exe=$work/legacy.exe
run_both -q -o lookalike.exe ../lookalike
check "ANSI code page: a name beyond ASCII refused (exit 3), named" \
  test "$(cat out-win/code)" = 3 -a "$(grep -c 'a\\xEF\\xBC\\x8Etxt' out-win/stderr)" = 1
run_both -q --title "Grüße" -o legacy-title.exe ../in
check "ANSI code page: a text beyond ASCII on the command line refused (exit 2)" \
  test "$(cat out-win/code)" = 2
printf 'input = ../in\noutput = legacy-conf.exe\ntitle = Grüße\n' >out-win/legacy.conf
cp out-win/legacy.conf out-linux/legacy.conf
run_both -q --config legacy.conf
check "ANSI code page: a settings file's text gives the same bytes" same legacy-conf.exe
exe=$win_exe

printf 'pass word\n' >out-win/pw
cp out-win/pw out-linux/pw
run_both -q --encrypt --password-file pw -o aes.exe ../in
check "AES-256 from a folder: exit 0" test "$(cat out-win/code)$(cat out-linux/code)" = 00
check "AES-256 from a folder: the same bytes but the salts to the codes" same_but_aes aes.exe
run_both -q --encrypt --encryption aes128 --password-file pw -o aes128.exe ../in.zip
check "AES-128 from a Zip file: the same bytes but the salts to the codes" same_but_aes aes128.exe
for f in aes.exe aes128.exe; do
  check "$f: mksfx.exe's passes the Linux --test" \
    "$linux" --test -q --password-file out-linux/pw "out-win/$f"
  check "$f: the Linux one passes mksfx.exe's --test" \
    sh -c "cd out-linux && wine '$exe' --test -q --password-file pw $f </dev/null >/dev/null 2>&1"
done
if command -v 7zz >/dev/null; then
  rm -rf by-7zz
  check "AES-256: 7-Zip extracts mksfx.exe's to the folder" \
    sh -c "7zz x -tzip -p'pass word' -oby-7zz out-win/aes.exe >/dev/null && diff -r in by-7zz"
  (cd in && 7zz a -tzip -bd -mem=AES256 -p'pass word' ../aes-input.zip . >/dev/null)
  run_both -q -o aes-input.exe ../aes-input.zip
  check "a Zip file of AES entries: the same bytes" same aes-input.exe
fi

run_both --list folder.exe
check "--list: the same report" same stdout.txt
run_both --test set-disk1/set.EXE
check "--test on a set: the same report" same stdout.txt

run_both -q -o refused.exe ../in/a.txt
check "a refused input: exit 3 from both" test "$(cat out-win/code)$(cat out-linux/code)" = 33
check "a refused input: no file left" test ! -e out-win/refused.exe

exit $failed
