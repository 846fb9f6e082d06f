#!/usr/bin/env bash
# CMake's emulator: wine-run.sh <prefix> <program.exe> [args...]
# A 32-bit program where 32-bit programs are emulated runs through emulated-run.sh, which reads
# the test's own result where the emulator crashes.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh" "$1"; shift
if [ "$ORVN_I686" = emulated ] && orvn_is_i686_program "$1"; then
  exec "$here/emulated-run.sh" "$@"
fi
exec "$WINE" "$@"
