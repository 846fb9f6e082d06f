#!/usr/bin/env bash
# Installs what the build and the tests need, once: the i386 architecture, Wine 32 and 64,
# the mingw-w64 posix compilers and tools, Wine's IDL files, GoogleTest's source and CMake.
set -euo pipefail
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
[ -d /usr/share/mingw-w64/include ] || need+=(mingw-w64)
[ ${#need[@]} -eq 0 ] && exit 0
echo "Installing: ${need[*]}"
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
  wine wine32:i386 wine64 mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix \
  mingw-w64-tools libwine-dev googletest cmake make >/dev/null
