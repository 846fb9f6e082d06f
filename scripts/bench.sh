#!/usr/bin/env bash
# Runs every benchmark under the private prefix and prints their figures.
#   bench.sh [--setup] [build-root]
# --setup ('make bench'): first installs what is missing, the benchmarks' peers included, and
# builds the benchmarks; what the set-up prints goes to <build-root>/bench-setup.log, shown only
# when it fails.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd); top=$(dirname "$here")
setup=0
if [ "${1:-}" = --setup ]; then setup=1; shift; fi
root=${1:-$top/build}
. "$here/wine-env.sh" "$root/wineprefix"
# Emulated 32-bit programs measure the emulator: the i686 benchmarks run where they run natively.
archs="x64"; [ "$ORVN_I686" = native ] && [ "$ORVN_WINE32" = 1 ] && archs="x86 x64"

if [ $setup = 1 ]; then
  mkdir -p "$root"
  log="$root/bench-setup.log"
  {
    "$here/install-deps.sh" --bench || exit 1
    cd "$top"
    for a in $archs; do
      if [ "$root" = "$top/build" ]; then cmake --preset $a || exit 1; else cmake --preset $a -B "$root/$a" || exit 1; fi
      cmake --build "$root/$a" -j"$(nproc)" --target orvn_benchmarks || exit 1
    done
  } >"$log" 2>&1 || { cat "$log"; echo "The benchmarks' set-up failed (log: $log)" >&2; exit 1; }
fi

"$here/wine-prefix.sh" "$root/wineprefix" start "$root/x64/tests/support/orvn_session_keeper.exe" >/dev/null ||
  { echo "The Wine session did not start" >&2; exit 1; }
for exe in $(for a in $archs; do find "$root/$a/bench" -name 'bench_*.exe' | sort; done); do
  [ -f "$exe" ] || continue
  echo "### ${exe#$root/}"
  "$here/wine-run.sh" "$root/wineprefix" "$exe"
done
"$here/wine-prefix.sh" "$root/wineprefix" stop >/dev/null
