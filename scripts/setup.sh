#!/bin/bash
# Installs everything the builds and tests need on a Debian 12 machine (as
# root).  Installs nothing when all of it is already there.
#
#   setup.sh         all of it: the test command's
#   setup.sh main    only what the main command needs (the stub, a release
#                    mksfx, the driver, and wine to run them)
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ python3 pkg-config zlib1g-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386 wine64 xvfb fonts-wine imagemagick x11-utils
)
# The tests, benchmarks and fuzzing; the package and its checks (dpkg-shlibdeps,
# lintian, man).
if [ "${1:-}" != main ]; then
  PACKAGES+=(
    clang clang-format libgtest-dev libgmock-dev libbenchmark-dev libdeflate-dev libclang-rt-14-dev
    zip unzip 7zip libarchive-tools osslsigncode python3-pefile
    dpkg-dev lintian man-db groff-base
  )
fi

missing=()
for p in "${PACKAGES[@]}"; do
  name=${p%%:*}
  arch=${p#*:}
  [ "$arch" = "$p" ] && arch=
  if ! dpkg-query -W -f='${Status}' "$name${arch:+:$arch}" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -q i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}" || apt-get install -y -q "${missing[@]}"
fi

# Every time: wine's 32-bit loader may need an emulator on this kernel, and
# that registration does not survive a restart.
bash "$(dirname "$0")/setup_i386.sh"
