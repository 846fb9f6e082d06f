#!/usr/bin/env bash
# CMake's emulator: wine-run.sh <prefix> <program.exe> [args...]
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh" "$1"; shift
exec "$WINE" "$@"
