#!/bin/bash
# Installs everything the builds and tests need on a Debian 12 machine (as
# root).  Installs nothing when all of it is already there.
#
#   setup.sh         all of it: the test command's
#   setup.sh main    only what the main command needs (the stub, a release
#                    mksfx, the driver, and wine to run them)
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ python3 pkg-config zlib1g-dev libdeflate-dev libssl-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386 wine64 xvfb fonts-wine imagemagick x11-utils
)
# The tests, benchmarks and fuzzing; the package and its checks (dpkg-shlibdeps,
# lintian, man).
if [ "${1:-}" != main ]; then
  PACKAGES+=(
    clang clang-format libgtest-dev libgmock-dev libbenchmark-dev libclang-rt-14-dev
    zip unzip 7zip libarchive-tools osslsigncode python3-pefile
    dpkg-dev lintian man-db groff-base
  )
fi

# mksfx.exe compresses with the libdeflate of Debian's own source package,
# the version of libdeflate-dev, so that it makes the same bytes as the
# Linux mksfx; its build fetches that with `apt-get source`, which needs a
# source entry and its index (and dpkg-dev to unpack it).
update=
if [ "${1:-}" != main ]; then
  if ! grep -Eqs '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' /etc/apt/sources.list \
    /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; then
    echo "setup: adding Debian's source packages (/etc/apt/sources.list.d/debian-src.sources)"
    cat >/etc/apt/sources.list.d/debian-src.sources <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  fi
  compgen -G '/var/lib/apt/lists/*_Sources*' >/dev/null || update=1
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
if [ ${#missing[@]} -gt 0 ] || [ -n "$update" ]; then
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -q i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  apt-get install -y -q --no-install-recommends "${missing[@]}" || apt-get install -y -q "${missing[@]}"
fi

# Every time: wine's 32-bit loader may need an emulator on this kernel, and
# that registration does not survive a restart.
bash "$(dirname "$0")/setup_i386.sh"
