#!/bin/bash
# Builds both trees: build/win32 (the stub and the Windows test programs)
# and build/host (the core on Linux with sanitizers, the builder, the tests).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build/win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
ninja -C build/win32
cmake -S . -B build/host -G Ninja -DSFX_WIN32_BUILD="$PWD/build/win32" >/dev/null
ninja -C build/host
