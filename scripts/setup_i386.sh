#!/bin/bash
# Makes sure this machine can run wine's 32-bit loader (an i386 Linux
# program), which the end-to-end tests need for the PE32 programs.
#
# Some kernels refuse 32-bit programs ("Exec format error"; the kernel log
# says "32-bit emulation disabled").  There the i386 programs run under
# qemu's user-mode emulator, registered with binfmt_misc.  qemu 7.2 (Debian
# 12) takes about two minutes to start one wine process (it tracks guest
# pages one by one and wine reserves most of the address space); qemu 10
# from bookworm-backports takes about a second, so that one is installed.
# Run as root.  Does nothing when 32-bit programs already run.
set -euo pipefail

probe=/usr/lib/wine/wine
[ -x "$probe" ] || { echo "setup_i386: $probe missing (install wine32:i386 first)" >&2; exit 1; }
if "$probe" --version >/dev/null 2>&1; then
  exit 0
fi

echo "setup_i386: this kernel does not run 32-bit programs; using qemu-i386"
qemu=/usr/bin/qemu-i386
if ! { [ -x "$qemu" ] && "$qemu" --version | grep -Eq 'version ([89]|[1-9][0-9])\.'; }; then
  sources=/etc/apt/sources.list.d/bookworm-backports.sources
  if [ ! -f "$sources" ]; then
    cat >"$sources" <<'EOF'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends -t bookworm-backports qemu-user-static
fi

binfmt=/proc/sys/fs/binfmt_misc
[ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt"
# qemu reads the program's own name from the extra argument that the P flag
# adds when it is started under a name ending in -binfmt-P.
interpreter=/usr/local/libexec/qemu-binfmt/i386-binfmt-P
mkdir -p "$(dirname "$interpreter")"
ln -sf "$qemu" "$interpreter"
[ -e "$binfmt/qemu-i386" ] && echo -1 >"$binfmt/qemu-i386"
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
echo ":qemu-i386:M::$magic:$mask:$interpreter:POCF" >"$binfmt/register"

"$probe" --version >/dev/null
