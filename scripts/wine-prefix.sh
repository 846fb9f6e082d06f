#!/usr/bin/env bash
# The private prefix and the Wine session of a run.
#   wine-prefix.sh <prefix> start [session-keeper.exe]   by hand: the session runs until 'stop'
#   wine-prefix.sh <prefix> stop
#   wine-prefix.sh <prefix> session-start <keeper.exe>...  CTest's fixture set-up: the session
#   wine-prefix.sh <prefix> session-stop                   belongs to the CTest process that runs
#                                                          these two, and ends with it (the first
#                                                          keeper that exists is started)
# Creates the prefix once (null graphics driver: windows and message loops work without a
# display; no crash dialog: a crash ends the process; 32-bit programs get their system folder
# where they run), then starts a persistent wineserver with Wine's services so that no test
# process starts them and holds CTest's pipe. With a session keeper (a program that holds one
# window), Wine's desktop process is started by the keeper, with its output at /dev/null, and
# lives for the whole run: started on demand by a test instead, it would inherit that test's
# output pipe and hold CTest until the time-out.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(realpath -m "$1"); action=${2:-start}
. "$here/wine-env.sh" "$prefix"
keeper_pid="$prefix/.orvn-keeper.pid"
owner_file="$prefix/.orvn-session-owner"
watcher_pid="$prefix/.orvn-session-watcher.pid"
lock="$prefix.lock"
mkdir -p "$(dirname "$prefix")"
quiet() { "$@" </dev/null >/dev/null 2>&1; }
alive() { [ -f "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }

has_32bit_system() { [ -f "$prefix/drive_c/windows/syswow64/kernel32.dll" ]; }

create_prefix() {
  echo "Preparing Wine prefix $prefix"
  [ "$ORVN_I686" = emulated ] && echo "(32-bit programs are emulated here: this takes a few minutes)"
  mkdir -p "$prefix"
  quiet "$WINE" wineboot -i || true
  wineserver -w
  quiet "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
  quiet "$WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
  quiet "$WINE" winecfg -v win10 || true
  wineserver -w
  touch "$prefix/.orvn-ready"
}

# A prefix made where 32-bit programs could not start has an empty syswow64, and every 32-bit
# program then fails to load kernel32.dll. Wine's update does not fill it in (measured), so such
# a prefix, which holds nothing but the tests' state, is made anew.
prepare_prefix() {
  if [ -f "$prefix/.orvn-ready" ] && [ "$ORVN_WINE32" = 1 ] && ! has_32bit_system; then
    echo "The Wine prefix $prefix has no 32-bit system folder (it was made where 32-bit programs did not run): making it anew"
    quiet wineserver -k || true
    wineserver -w
    rm -rf "$prefix"
  fi
  [ -f "$prefix/.orvn-ready" ] || create_prefix
  if [ "$ORVN_WINE32" = 1 ] && ! has_32bit_system; then
    echo "The Wine prefix $prefix has no 32-bit system folder: 32-bit programs cannot start in it" >&2
    return 1
  fi
}

start_session() {
  local keeper=$1
  prepare_prefix
  quiet wineserver -p
  quiet "$WINE" wineboot || true
  if [ -n "$keeper" ] && [ -f "$keeper" ] && ! alive "$keeper_pid"; then
    # The keeper creates this file (named through Wine's drive Z:, the root) once its window
    # exists; no test starts before.
    local ready="$prefix/.orvn-keeper-ready" waited=0
    rm -f "$ready"
    nohup "$WINE" "$keeper" "Z:${ready//\//\\}" </dev/null >/dev/null 2>&1 &
    echo $! > "$keeper_pid"
    until [ -f "$ready" ]; do
      alive "$keeper_pid" && [ $waited -lt 600 ] || { echo "The session keeper did not start" >&2; return 1; }
      sleep 0.1; waited=$((waited + 1))
    done
  fi
}

stop_session() {
  if alive "$watcher_pid"; then kill "$(cat "$watcher_pid")" 2>/dev/null || true; fi
  rm -f "$owner_file" "$watcher_pid" "$keeper_pid"
  if [ -d "$prefix" ]; then
    quiet wineserver -k || true
    wineserver -w 2>/dev/null || true
  fi
}

# The fixture's set-up: starts the session for the CTest process $1 unless a session started
# by hand is running, and starts a watcher that ends the session when that process has gone,
# whether through the clean-up test or not.
session_start() {
  local owner=$1 keeper="" candidate
  shift
  for candidate in "$@"; do
    if [ -f "$candidate" ]; then keeper=$candidate; break; fi
  done
  if alive "$keeper_pid" && [ "$(cat "$owner_file" 2>/dev/null)" != "$owner" ]; then
    echo "A Wine session is running for $prefix already: the tests use it and leave it running."
    return 0
  fi
  start_session "$keeper"
  echo "$owner" > "$owner_file"
  if ! alive "$watcher_pid"; then
    setsid nohup bash -c 'tail --pid="$1" -f /dev/null; rm -f "$4"; exec "$2" "$3" session-stop "$1"' \
      orvn-session-watcher "$owner" "$here/wine-prefix.sh" "$prefix" "$watcher_pid" </dev/null >/dev/null 2>&1 &
    echo $! > "$watcher_pid"
  fi
  echo "Wine session started for $prefix (32-bit programs: $ORVN_I686)"
}

session_stop() {
  local owner=$1
  if [ "$(cat "$owner_file" 2>/dev/null)" = "$owner" ]; then
    stop_session
    echo "Wine session of $prefix stopped"
  else
    echo "The Wine session of $prefix was not started by this run: left running"
  fi
}

# Set-up and clean-up of several runs (and the two builds' fixtures in one run) take turns;
# the lock's descriptor is closed for the programs started under it (flock -o), so that no
# wineserver or keeper holds it.
case "$action" in
  # Makes the prefix when it is missing (the first session start does it otherwise).
  prepare) exec flock -o "$lock" "$here/wine-prefix.sh" "$prefix" locked-prepare ;;
  start) exec flock -o "$lock" "$here/wine-prefix.sh" "$prefix" locked-start "${3:-}" ;;
  stop) exec flock -o "$lock" "$here/wine-prefix.sh" "$prefix" locked-stop ;;
  # CTest is the parent of the fixture's tests; the watcher names the owner itself.
  session-start) exec flock -o "$lock" "$here/wine-prefix.sh" "$prefix" locked-session-start "$PPID" "${@:3}" ;;
  session-stop) exec flock -o "$lock" "$here/wine-prefix.sh" "$prefix" locked-session-stop "${3:-$PPID}" ;;
  locked-prepare) prepare_prefix ;;
  locked-start) start_session "${3:-}" ;;
  locked-stop) stop_session ;;
  locked-session-start) session_start "${@:3}" ;;
  locked-session-stop) session_stop "$3" ;;
  *) echo "usage: wine-prefix.sh <prefix> prepare | start [keeper.exe] | stop | session-start <keeper.exe> | session-stop" >&2
     exit 2 ;;
esac
