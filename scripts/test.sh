#!/bin/bash
# Runs every test: host unit tests (ASan + UBSan), builder tests, fuzz smoke
# runs and the end-to-end scenarios of the real sfx.exe under wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh
cd build/host
ctest --output-on-failure -j2 --timeout 900
