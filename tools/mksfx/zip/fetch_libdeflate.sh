#!/bin/sh
# Fetches Debian's source package of libdeflate, the given version, into
# FOLDER (made anew), unpacked with Debian's patches applied: mksfx.exe is
# built from it.
#
#   fetch_libdeflate.sh VERSION FOLDER
set -eu
version=$1 folder=$2
if [ "$version" = none ]; then
  echo "fetch_libdeflate: libdeflate-dev is not installed, so its version is not known;" \
    "scripts/setup.sh (as root) installs it" >&2
  exit 1
fi
rm -rf "$folder"
mkdir -p "$folder"
cd "$folder"
if ! apt-get source -q "libdeflate=$version" >apt-get-source.log 2>&1; then
  cat apt-get-source.log >&2
  echo "fetch_libdeflate: apt-get source libdeflate=$version failed; it needs a deb-src" \
    "entry in apt's sources, its index and dpkg-dev, which scripts/setup.sh adds (as root)" >&2
  exit 1
fi
