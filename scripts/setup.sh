#!/bin/bash
# Installs everything the builds and tests need on a Debian 12 machine (as
# root).  Installs nothing when all of it is already there.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ clang clang-format python3 pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libdeflate-dev libclang-rt-14-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386 wine64 xvfb fonts-wine imagemagick x11-utils
  zip unzip 7zip libarchive-tools osslsigncode python3-pefile
)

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
