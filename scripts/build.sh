#!/bin/bash
# Builds the trees, configuring each as needed:
#   build/win32    the Windows programs: the stub sfx.exe, mksfx.exe, the
#                  end-to-end driver and test programs (MinSizeRel)
#   build/host     the core on Linux with sanitizers, the builder, the tests
#   build/release  what users get: a release mksfx, its man page, install
#                  rules and the Debian package (cmake/release.cmake)
#
#   build.sh                     every tree, whole (the test command's build)
#   build.sh TREE [TARGET...]    one tree, whole or only those targets
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd -P)

configure() {
  case $1 in
    win32)
      cmake -S . -B build/win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
        -DCMAKE_BUILD_TYPE=MinSizeRel ;;
    host)
      cmake -S . -B build/host -G Ninja -DSFX_WIN32_BUILD="$root/build/win32" \
        -DSFX_RELEASE_BUILD="$root/build/release" ;;
    release)
      cmake -S . -B build/release -G Ninja -DSFX_RELEASE=ON -DSFX_WIN32_BUILD="$root/build/win32" ;;
    *)
      echo "build.sh: no tree \"$1\": give win32, host or release" >&2
      exit 2 ;;
  esac >/dev/null
}

build() {
  local tree=$1
  shift
  configure "$tree"
  ninja -C "build/$tree" "$@"
}

if [ $# -gt 0 ]; then
  build "$@"
else
  build win32
  build host
  build release
fi
