#!/usr/bin/env bash
# Builds both presets and runs the whole x64 suite under the private prefix; then the i686
# tests: the whole suite where 32-bit programs run natively, the i686 selection (label "i686")
# where they are emulated. The i686 tree builds only what runs: where 32-bit programs are
# emulated, the programs and the selection's tests; where they cannot run, the programs. Each
# CTest run owns its Wine session (the fixture tests start and stop it); an interrupted run
# stops it here as well.
#   test.sh [build-root]   (default: build; presets use build/x86 and build/x64)
# ORVN_I686_BUDGET: seconds the i686 selection may take in all (default 900); at that time
# CTest stops it, and what had not finished fails.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd); top=$(dirname "$here")
root=${1:-$top/build}
jobs=${ORVN_JOBS:-$(nproc)}
budget=${ORVN_I686_BUDGET:-900}
cd "$top"
. "$here/wine-env.sh" "$root/wineprefix"
i686_suite=none
if [ "$ORVN_WINE32" = 1 ]; then
  if [ "$ORVN_I686" = native ]; then i686_suite=whole; else i686_suite=selection; fi
fi
mkdir -p "$root"
trap '"$here/wine-prefix.sh" "$root/wineprefix" stop >/dev/null 2>&1; exit 130' INT TERM
# A new prefix takes minutes to make where 32-bit programs are emulated, mostly waiting on
# Wine's own start-up: it is made while the trees build (the session start would make it).
"$here/wine-prefix.sh" "$root/wineprefix" prepare > "$root/wineprefix.prepare.log" 2>&1 &
preparing=$!
for p in x86 x64; do
  if [ "$root" = "$top/build" ]; then
    cmake --preset $p >/dev/null || exit 1
  else
    cmake --preset $p -B "$root/$p" >/dev/null || exit 1
  fi
  targets=()
  if [ $p = x86 ]; then
    case $i686_suite in
      selection) targets=(--target orvn_i686_selection) ;;
      none) targets=(--target orvn_programs) ;;
    esac
  fi
  cmake --build "$root/$p" -j"$jobs" "${targets[@]}" -- --no-print-directory -s >/dev/null 2>"$root/$p.build.log" ||
    { cat "$root/$p.build.log"; wait $preparing; exit 1; }
done
wait $preparing || { echo "Making the Wine prefix failed:"; cat "$root/wineprefix.prepare.log"; }

passed=0; failed=0
# Runs CTest and adds its closing counts to the totals.
run_ctest() {
  local log status=0
  log=$(mktemp)
  ctest "$@" 2>&1 | tee "$log" || status=$?
  read -r f n < <(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\1 \2/p' "$log" | tail -1)
  if [ -n "${n:-}" ]; then passed=$((passed + n - f)); failed=$((failed + f)); fi
  rm -f "$log"
  return $status
}

status=0
echo "== x64: the whole suite"
run_ctest --test-dir "$root/x64" -j"$jobs" --output-on-failure --timeout 300 ${ORVN_CTEST_ARGS:-} || status=1

echo
if [ $i686_suite = whole ]; then
  echo "== i686: the whole suite (32-bit programs run natively here)"
  run_ctest --test-dir "$root/x86" -j"$jobs" --output-on-failure --timeout 300 ${ORVN_CTEST_ARGS:-} || status=1
elif [ $i686_suite = selection ]; then
  # Two at a time: each emulated process keeps a core busy.
  echo "== i686: the selection (32-bit programs here: $ORVN_I686; budget ${budget} s)"
  export ORVN_I686_EXIT_CRASHES="$root/i686-exit-crashes.log"
  : > "$ORVN_I686_EXIT_CRASHES"
  start=$(date +%s)
  selected=$(ctest --test-dir "$root/x86" -N -L '^i686$' | sed -n 's/^Total Tests: //p')
  counted=$((passed + failed))
  run_ctest --test-dir "$root/x86" -L '^i686$' -j2 --output-on-failure --stop-time "$(date -d "+${budget} seconds" +%H:%M:%S)" \
    ${ORVN_CTEST_ARGS:-} || status=1
  # Tests that the budget left unstarted are not in CTest's count: they failed.
  unstarted=$((${selected:-0} - (passed + failed - counted)))
  if [ $unstarted -gt 0 ]; then
    echo "The i686 budget of ${budget} s ran out: $unstarted tests did not start."
    failed=$((failed + unstarted))
  fi
  echo "The i686 selection took $(( $(date +%s) - start )) s."
  if [ -s "$ORVN_I686_EXIT_CRASHES" ]; then
    echo "Passed, with the emulator crashing while the process ended:"
    sed 's/^/  /' "$ORVN_I686_EXIT_CRASHES"
  fi
else
  echo "Note: this machine runs no 32-bit programs (scripts/install-deps.sh sets up their emulation where it can);"
  echo "the i686 build is compiled and linked, and its tests run from the x86_64 build of the same sources."
fi
echo
echo "Total: $passed passed, $failed failed"
exit $status
