#!/bin/bash
# Runs a fuzz target for a given time over seeds made on the spot, keeping
# what it finds in WORK/corpus.  Usage: fuzz/run.sh FUZZER WORK SECONDS
# [libFuzzer options...]
#
# Each target also reads the corpus kept in the repository (fuzz/corpus/
# archive or fuzz/corpus/inflate); the whole-archive target (archive_fuzz)
# uses fuzz/archive.dict too.  fuzz/merge_corpus.sh takes what a run found
# back into the kept corpus.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fuzzer=$(realpath "$1")
work=$2
seconds=$3
shift 3
mkdir -p "$work/corpus" "$work/seeds"
kept=()
case "$(basename "$fuzzer")" in
  archive_fuzz*)
    python3 "$here/make_archive_seeds.py" "$work/seeds"
    # No allocation of the program comes near 64 MB: one that does was
    # sized by an unchecked field of the file.
    kept=(-dict="$here/archive.dict" -malloc_limit_mb=64 "$here/corpus/archive")
    ;;
  *)
    python3 "$here/make_seeds.py" "$work/seeds"
    kept=("$here/corpus/inflate")
    ;;
esac
cd "$work"
# New inputs go to the first folder only: the kept corpus is read, not written.
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
  "$@" corpus seeds "${kept[@]}"
