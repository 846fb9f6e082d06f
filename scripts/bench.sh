#!/usr/bin/env bash
# Runs every benchmark of both builds under the private prefix.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=${1:-$(dirname "$here")/build}
. "$here/wine-env.sh" "$root/wineprefix"
"$here/wine-prefix.sh" "$root/wineprefix" start "$root/x64/tests/support/orvn_session_keeper.exe"
# Emulated 32-bit programs measure the emulator: the i686 benchmarks run where they run natively.
archs="x64"; [ "$ORVN_I686" = native ] && [ "$ORVN_WINE32" = 1 ] && archs="x86 x64"
for exe in $(for a in $archs; do find "$root/$a/bench" -name 'bench_*.exe' | sort; done); do
  [ -f "$exe" ] || continue
  echo "### ${exe#$root/}"
  "$here/wine-run.sh" "$root/wineprefix" "$exe"
done
"$here/wine-prefix.sh" "$root/wineprefix" stop
