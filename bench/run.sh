#!/bin/bash
# Runs the decoder benchmark from a host build at -O2 without sanitizers
# (build/bench).  Arguments: corpus megabytes (200), rounds (7), zlib level
# the corpus is compressed with (6).  Builds the 32-bit bit-buffer partner
# (inflate_bench32) too, which the benchmark runs beside itself.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/bench -G Ninja -DSFX_SANITIZE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build/bench inflate_bench inflate_bench32 >/dev/null
exec build/bench/inflate_bench "$@"
