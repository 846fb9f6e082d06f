#!/usr/bin/env bash
# Runs every benchmark of both builds under the private prefix.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=${1:-$(dirname "$here")/build}
"$here/wine-prefix.sh" "$root/wineprefix" start
for exe in "$root"/x86/bench/bench_*.exe "$root"/x64/bench/bench_*.exe; do
  [ -f "$exe" ] || continue
  echo "### $(basename "$(dirname "$(dirname "$exe")")")/$(basename "$exe")"
  "$here/wine-run.sh" "$root/wineprefix" "$exe"
done
"$here/wine-prefix.sh" "$root/wineprefix" stop
