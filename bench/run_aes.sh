#!/bin/bash
# Runs the AES benchmarks from a host build at -O2 without sanitizers
# (build/bench): decrypting and authenticating an entry against OpenSSL
# (aes_bench: megabytes 256, rounds 9, strength 3 unless given), then, with
# --extract, the extraction of an AES-256 self-extractor against the same
# files unencrypted (bench/aes_extract_bench.py; its options follow).
#   bench/run_aes.sh [MEGABYTES [ROUNDS [STRENGTH]]]
#   bench/run_aes.sh --extract [--rounds N] [--megabytes M] [--out DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --extract ]; then
  shift
  exec python3 bench/aes_extract_bench.py "$@"
fi
cmake -S . -B build/bench -G Ninja -DSFX_SANITIZE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build/bench aes_bench >/dev/null
exec build/bench/aes_bench "$@"
