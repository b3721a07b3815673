#!/bin/bash
# Runs a fuzz target for a given time over seeds made on the spot, keeping
# what it finds in WORK/corpus.  Usage: fuzz/run.sh FUZZER WORK SECONDS
# [libFuzzer options...]
set -euo pipefail
fuzzer=$1
work=$2
seconds=$3
shift 3
mkdir -p "$work/corpus" "$work/seeds"
python3 "$(dirname "$0")/make_seeds.py" "$work/seeds"
cd "$work"
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
  "$@" corpus seeds
