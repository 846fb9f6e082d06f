#!/usr/bin/env bash
# 'make run': starts OrvnEditor.exe with the stand-in editor core beside it under the private
# Wine prefix, lets the core run its message loop briefly and end, and shows what the core
# received from the launcher (the call sequence, the command line, the settings root and the
# data files), how it used the helper library through the program's helper root (every helper
# object created and called once) and the exit code.
#   run.sh [build-root [x86|x64]]   (default: build; 'make run' has built both presets)
# The i686 build is the deliverable; where 32-bit programs do not run natively, the fastest
# build that runs here is the x86_64 build of the same sources. 'run.sh build x86' runs the
# i686 build all the same (under emulation it takes a minute or two).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd); top=$(dirname "$here")
root=${1:-$top/build}
. "$here/wine-env.sh" "$root/wineprefix"

arch=${2:-}
if [ -z "$arch" ]; then
  if [ "$ORVN_I686" = native ] && [ "$ORVN_WINE32" = 1 ]; then arch=x86; else arch=x64; fi
fi
limit=60; [ "$arch" = x86 ] && [ "$ORVN_I686" = emulated ] && limit=600
exe="$root/$arch/launcher/OrvnEditor.exe"
core="$root/$arch/editor_core/standard/OrvnEditCore.x86.dll"
for f in "$exe" "$core"; do
  [ -f "$f" ] || { echo "Missing $f: run 'make build' first." >&2; exit 1; }
done

run="$root/run-$arch"
rm -rf "$run"; mkdir -p "$run/Data"
cp "$exe" "$core" "$run/"
log="$run/core.log"; : > "$log"

"$here/wine-prefix.sh" "$root/wineprefix" start "$root/x64/tests/support/orvn_session_keeper.exe"
echo "Running the $arch build: $run/OrvnEditor.exe (with the stand-in editor core)"
if [ "$arch" = x64 ]; then
  case "$ORVN_I686" in
    emulated) echo "(32-bit programs are emulated here, slowly: 'scripts/run.sh build x86' runs the i686 build)" ;;
    none) echo "(32-bit programs do not run here; the i686 build was compiled and linked only)" ;;
  esac
fi
winpath() { "$WINE" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
export ORVN_CORE_LOG=$(winpath "$log")
export ORVN_CORE_CONFIG="window=1;quitafter=1500;helpers=1"
start=$(date +%s.%N)
(cd "$run" && timeout $limit "$WINE" OrvnEditor.exe "Welcome letter.odt" /print </dev/null >/dev/null 2>&1)
status=$?
end=$(date +%s.%N)

echo
echo "What the editor core received and did, in order:"
sed 's/^/  /' "$log"
echo
elapsed=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
meaning="the core's Run did not fail"; [ "$status" = 0 ] || meaning="start-up failed (-1 is 255 here)"
echo "OrvnEditor.exe ($arch build) ended after ${elapsed} s with exit code $status: $meaning."
"$here/wine-prefix.sh" "$root/wineprefix" stop
exit $status
