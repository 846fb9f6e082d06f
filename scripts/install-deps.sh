#!/usr/bin/env bash
# Installs what the build and the tests need, once: the i386 architecture, Wine 32 and 64,
# the mingw-w64 posix compilers and tools, Wine's IDL files, GoogleTest's source, CMake and ccache.
# Where the kernel refuses 32-bit Linux programs (Wine's 32-bit loader fails with "Exec format
# error"), sets up their user-mode emulation: qemu-user-static, binfmt_misc mounted, and an
# entry that hands i386 programs to qemu-i386. Says in one line how 32-bit programs run.
# Running it again changes nothing.
#   install-deps.sh [--bench]   --bench: also the benchmarks' peers (rapidjson-dev,
#                               nlohmann-json3-dev), which only 'make bench' needs
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
updated=0
apt_install() {
  echo "Installing: $*"
  [ $updated = 1 ] || { $SUDO apt-get update -qq; updated=1; }
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

need=()
command -v i686-w64-mingw32-g++-posix   >/dev/null || need+=(g++-mingw-w64-i686-posix)
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
command -v x86_64-w64-mingw32-widl      >/dev/null || need+=(mingw-w64-tools)
command -v wine   >/dev/null || need+=(wine)
[ -x /usr/lib/wine/wine64 ] || need+=(wine64)
dpkg -s wine32:i386 >/dev/null 2>&1 || need+=(wine32:i386)
[ -f /usr/include/wine/wine/windows/oaidl.idl ] || need+=(libwine-dev)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
command -v cmake >/dev/null || need+=(cmake)
command -v make  >/dev/null || need+=(make)
command -v ccache >/dev/null || need+=(ccache)
[ -d /usr/share/mingw-w64/include ] || need+=(mingw-w64)
if [ ${#need[@]} -gt 0 ]; then
  dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386
  apt_install wine wine32:i386 wine64 mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix \
    mingw-w64-tools libwine-dev googletest cmake make ccache
fi

if [ "${1:-}" = --bench ]; then
  peers=()
  [ -f /usr/include/rapidjson/document.h ] || peers+=(rapidjson-dev)
  [ -f /usr/include/nlohmann/json.hpp ] || peers+=(nlohmann-json3-dev)
  [ ${#peers[@]} -eq 0 ] || apt_install "${peers[@]}"
fi

# 32-bit programs.
. "$here/i686-mode.sh"
binfmt_entry=':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F'
refusal=$(/usr/lib/wine/wine --version 2>&1 >/dev/null | sed 's/^.*line [0-9]*: //') || true
setup_emulation() {
  [ -x /usr/bin/qemu-i386-static ] || apt_install qemu-user-static || return 1
  if [ ! -e "$ORVN_BINFMT/register" ]; then
    $SUDO mount -t binfmt_misc binfmt_misc "$ORVN_BINFMT" || return 1
  fi
  if [ -e "$ORVN_BINFMT/qemu-i386" ]; then
    # An entry of that name that is switched off: switch it on.
    echo 1 | $SUDO tee "$ORVN_BINFMT/qemu-i386" >/dev/null || return 1
  else
    # The kernel reads the \x escapes itself; F opens the emulator now, so that it serves
    # programs in every mount namespace and chroot.
    printf '%s' "$binfmt_entry" | $SUDO tee "$ORVN_BINFMT/register" >/dev/null || return 1
  fi
  echo 1 | $SUDO tee "$ORVN_BINFMT/status" >/dev/null
}
if [ "$(orvn_i686_mode)" = none ] && [[ "$refusal" == *"Exec format error"* ]]; then
  setup_emulation || echo "Setting up the emulation of 32-bit programs failed." >&2
fi

case "$(orvn_i686_mode)" in
  native)   echo "32-bit programs run natively here." ;;
  emulated) echo "32-bit programs run through user-mode emulation here (qemu-i386 via binfmt_misc): slowly, and multi-threaded ones unreliably." ;;
  *)        echo "32-bit programs cannot run here (${refusal:-the 32-bit loader does not start}): only the x64 tests run." ;;
esac
