#!/usr/bin/env bash
# Runs a 32-bit test program under Wine where 32-bit programs are emulated (qemu-i386 through
# binfmt_misc), and tells a crash of the emulator apart from the test's own result.
#   emulated-run.sh <program.exe> [args...]      (in the environment of wine-env.sh)
# Wine's 32-bit threads are not reliable under the emulator, which at times crashes while a
# process ends, after the program's checks have all run. The program's own result is read from
# its output: GoogleTest's closing lines, or a stand-in's closing "0 failure(s)". A run whose
# checks all finished and passed, and whose process the emulator then crashed, passes and says
# so (and is listed in $ORVN_I686_EXIT_CRASHES when that names a file); any other crash fails,
# named as the emulator's when it was. A crashed process can even end with status 0 (its main
# thread was ending), so a GoogleTest program that did not print its closing lines fails too.
set -uo pipefail
output=$(mktemp)
trap 'rm -f "$output"' EXIT

# In a process group of its own (the 64-bit loader starts the emulated 32-bit one as its
# child): CTest ends a test that runs out of time by killing this script, and the guard then
# ends the whole group.
setsid "$WINE" "$@" >"$output" 2>&1 &
program=$!
setsid bash -c 'tail --pid="$1" -f /dev/null; kill -9 -- "-$2" 2>/dev/null' guard $$ $program </dev/null >/dev/null 2>&1 &
tail -n +1 -f --pid=$program "$output" &
shown=$!
{ wait $program; } 2>/dev/null; status=$?
wait $shown
emulator_crash=$(grep -a -m1 '^qemu: uncaught target signal' "$output" | tr -d '\r')

# Prints the program's own result and succeeds when its checks all finished and passed; fails
# (printing "failed" when they finished with failures, nothing when they did not finish).
own_result() {
  local ran passed last
  ran=$(grep -a -E '^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran\.' "$output" | tail -1)
  passed=$(grep -a -E '^\[  PASSED  \] [0-9]+ tests?\.' "$output" | tail -1)
  last=$(grep -a -v '^qemu: ' "$output" | tr -d '\r' | tail -1)
  if [ -n "$ran" ] && [ -n "$passed" ]; then
    grep -a -q '^\[  FAILED  \]' "$output" && { echo failed; return 1; }
    passed=${passed#\[  PASSED  \] }
    echo "${passed%.} passed"
  elif [[ "$last" =~ ^[0-9]+\ failure\(s\)$ ]]; then
    [ "$last" = "0 failure(s)" ] && ! grep -a -q '^FAIL ' "$output" || { echo failed; return 1; }
    echo "$(grep -a -c '^PASS ' "$output") checks passed"
  else
    return 1
  fi
}

result=$(own_result); finished=$?
if [ -z "$emulator_crash" ]; then
  if [ $finished -ne 0 ] && [ -z "$result" ] && grep -a -q '^\[==========\] Running' "$output"; then
    echo "[i686 emulation] The test did not finish its checks (its process ended with status $status)"
    exit 1
  fi
  exit $status
fi
if [ $finished -eq 0 ]; then
  note="$(basename "$1")${2:+ ${*:2}}: its own checks all finished and passed ($result); the emulator crashed while the process ended: $emulator_crash"
  echo "[i686 emulation] $note"
  [ -n "${ORVN_I686_EXIT_CRASHES:-}" ] && echo "$note" >> "$ORVN_I686_EXIT_CRASHES"
  exit 0
elif [ "$result" = failed ]; then
  echo "[i686 emulation] The test's own checks failed; then the emulator crashed while the process ended: $emulator_crash"
else
  echo "[i686 emulation] The emulator crashed before the test finished its checks: $emulator_crash"
fi
[ $status -ne 0 ] && exit $status
exit 1
