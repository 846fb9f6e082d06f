#!/usr/bin/env bash
# Builds both presets and runs the whole suite under the private prefix.
#   test.sh [build-root]   (default: build; presets use build/x86 and build/x64)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd); top=$(dirname "$here")
root=${1:-$top/build}
jobs=$(nproc)
cd "$top"
for p in x86 x64; do
  if [ "$root" = "$top/build" ]; then
    cmake --preset $p >/dev/null || exit 1
  else
    cmake --preset $p -B "$root/$p" >/dev/null || exit 1
  fi
  cmake --build "$root/$p" -j"$jobs" -- --no-print-directory -s >/dev/null 2>"$root/$p.build.log" || { cat "$root/$p.build.log"; exit 1; }
done
. "$here/wine-env.sh" "$root/wineprefix"
"$here/wine-prefix.sh" "$root/wineprefix" start "$root/x64/tests/support/orvn_session_keeper.exe"
status=0
# One CTest run over both builds, so that the summary line is the last thing printed. The i686
# tests run only where the kernel executes 32-bit programs (Wine's 32-bit loader starts).
if [ "$ORVN_WINE32" = 1 ]; then
  echo 'subdirs("x86" "x64")' > "$root/CTestTestfile.cmake"
else
  echo "Note: this kernel does not execute 32-bit programs; the i686 build is compiled and linked, and its tests run from the x86_64 build of the same sources."
  echo 'subdirs("x64")' > "$root/CTestTestfile.cmake"
fi
(cd "$root" && ctest -j"$jobs" --output-on-failure --timeout 300 ${ORVN_CTEST_ARGS:-}) || status=$?
"$here/wine-prefix.sh" "$root/wineprefix" stop
exit $status
