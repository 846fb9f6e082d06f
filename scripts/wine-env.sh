# Sourced with the prefix as $1: the environment of every Wine process of this project.
# Never ~/.wine. Sets WINE to the 64-bit loader, which hands 32-bit programs to the 32-bit one,
# ORVN_I686 to how 32-bit programs run here:
#   native    the kernel executes 32-bit Linux programs, so Wine's 32-bit loader starts;
#   emulated  a binfmt_misc entry hands them to qemu-i386 (scripts/install-deps.sh sets it up
#             where the kernel refuses them): they run, slowly;
#   none      Wine's 32-bit loader cannot start: only 64-bit Windows programs run;
# and ORVN_WINE32 to 1 where the i686 programs are run (0 in the environment: never).
export WINEPREFIX="$(realpath -m "$1")"
export WINEDEBUG="${ORVN_WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${ORVN_WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY WAYLAND_DISPLAY
. "$(dirname "${BASH_SOURCE[0]}")/i686-mode.sh"
if [ -z "${ORVN_I686:-}" ]; then
  ORVN_I686=$(orvn_i686_mode)
  export ORVN_I686
fi
if [ -z "${ORVN_WINE32:-}" ]; then
  if [ "$ORVN_I686" = none ]; then ORVN_WINE32=0; else ORVN_WINE32=1; fi
  export ORVN_WINE32
fi
export WINE=/usr/lib/wine/wine64 WINELOADER=/usr/lib/wine/wine64
