#!/bin/sh
# Compiler launcher: compiles through ccache with paths taken relative to the source root, so
# that two checkouts of the same sources (and a fresh clone of them) share one cache on a
# machine. Without ccache it runs the compiler as it is.
root=$(cd "$(dirname "$0")/.." && pwd)
if command -v ccache >/dev/null 2>&1; then
  # The test programs share a precompiled header: ccache takes it with these two allowances.
  CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros exec ccache "$@"
fi
exec "$@"
