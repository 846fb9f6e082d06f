# Sourced with the prefix as $1: the environment of every Wine process of this project.
# Never ~/.wine. Sets WINE to the loader to use: where this kernel cannot execute 32-bit Linux
# programs, the 32-bit loader cannot start and only 64-bit Windows programs run (ORVN_WINE32=0).
export WINEPREFIX="$(realpath -m "$1")"
export WINEDEBUG="${ORVN_WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${ORVN_WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY WAYLAND_DISPLAY
if [ -z "${ORVN_WINE32:-}" ]; then
  if /usr/lib/wine/wine --version >/dev/null 2>&1; then ORVN_WINE32=1; else ORVN_WINE32=0; fi
  export ORVN_WINE32
fi
if [ "$ORVN_WINE32" = 1 ]; then
  WINE=wine
else
  WINE=/usr/lib/wine/wine64
  export WINELOADER=$WINE
fi
export WINE
