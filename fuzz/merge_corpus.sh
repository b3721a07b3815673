#!/bin/bash
# Takes what fuzz runs found back into the corpus kept in the repository
# (fuzz/corpus/archive for the whole-archive target, fuzz/corpus/inflate
# for the decoder's targets, 64- and 32-bit alike): the kept corpus and
# the given folders are merged into the smallest set of inputs with the same
# coverage, which then replaces the kept corpus.  The kept corpus stays
# within 500 files and 2 MB: past that, the largest inputs are dropped.
# Inputs that fail today (a finding not fixed yet) are moved to
# fuzz/findings/ instead, so that the test command's run stays clean.
#
# Usage: fuzz/merge_corpus.sh FUZZER FOLDER...
#   e.g. fuzz/merge_corpus.sh build/host/fuzz-clang/archive_fuzz \
#          /tmp/fuzz-archive/corpus /tmp/fuzz-archive/seeds
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fuzzer=$(realpath "$1")
shift
case "$(basename "$fuzzer")" in
  archive_fuzz*) kept="$here/corpus/archive" ;;
  inflate_fuzz*) kept="$here/corpus/inflate" ;;
  *)
    echo "merge_corpus: no kept corpus for $(basename "$fuzzer")" >&2
    exit 2
    ;;
esac
mkdir -p "$kept"
max_files=500
max_bytes=2000000

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/merged"
"$fuzzer" -merge=1 -timeout=10 -malloc_limit_mb=64 -rss_limit_mb=4096 \
  "$tmp/merged" "$kept" "$@" 2>"$tmp/merge.log" || {
  tail -20 "$tmp/merge.log" >&2
  exit 1
}

# Each input is run twice in one process (some leaks show only when state
# is left from a run before); the one running when the process fails goes.
while ! "$fuzzer" -runs=2 -malloc_limit_mb=64 "$tmp/merged"/* >"$tmp/check.log" 2>&1; do
  bad=$(grep '^Running: ' "$tmp/check.log" | tail -1 | cut -d' ' -f2-)
  if [ ! -f "$bad" ]; then
    tail -20 "$tmp/check.log" >&2
    exit 1
  fi
  mkdir -p "$here/findings"
  mv "$bad" "$here/findings/"
  echo "merge_corpus: $(basename "$bad") fails today: moved to fuzz/findings/" >&2
done

# Smallest first: drop from the large end until both bounds hold.
mapfile -t files < <(cd "$tmp/merged" && ls -S -r)
count=0
bytes=0
for f in "${files[@]}"; do
  size=$(stat -c %s "$tmp/merged/$f")
  if ((count + 1 > max_files || bytes + size > max_bytes)); then
    rm "$tmp/merged/$f"
    continue
  fi
  count=$((count + 1))
  bytes=$((bytes + size))
done

rm -rf "$kept"
mkdir -p "$kept"
cp "$tmp/merged"/* "$kept"/ 2>/dev/null || true
echo "merge_corpus: $kept now holds $count inputs, $bytes bytes"
