#!/usr/bin/env bash
# Creates the private prefix once (null graphics driver: windows and message loops work
# without a display; no crash dialog: a crash ends the process), then starts a persistent
# wineserver with Wine's services so that no test process starts them and holds CTest's pipe.
#   wine-prefix.sh <prefix> start [session-keeper.exe] | stop
# With a session keeper (a program that holds one window), Wine's desktop process is started by
# the keeper, with its output at /dev/null, and lives for the whole run: started on demand by a
# test instead, it would inherit that test's output pipe and hold CTest until the time-out.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(realpath -m "$1"); action=${2:-start}; keeper=${3:-}
. "$here/wine-env.sh" "$prefix"
if [ "$action" = stop ]; then
  [ -d "$prefix" ] && wineserver -k 2>/dev/null || true
  exit 0
fi
if [ ! -f "$prefix/.orvn-ready" ]; then
  echo "Preparing Wine prefix $prefix"
  mkdir -p "$prefix"
  "$WINE" wineboot -i </dev/null >/dev/null 2>&1 || true
  wineserver -w
  "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
  "$WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
  "$WINE" winecfg -v win10 </dev/null >/dev/null 2>&1 || true
  wineserver -w
  touch "$prefix/.orvn-ready"
fi
wineserver -p
"$WINE" wineboot </dev/null >/dev/null 2>&1 || true
if [ -n "$keeper" ] && [ -f "$keeper" ]; then
  pidfile="$prefix/.orvn-keeper.pid"
  if ! { [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; }; then
    nohup "$WINE" "$keeper" </dev/null >/dev/null 2>&1 &
    echo $! > "$pidfile"
  fi
fi
