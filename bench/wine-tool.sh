#!/usr/bin/env bash
# quivex-tool.exe under Wine with the arguments given, for bench/store.sh:
#   TOOL=bench/wine-tool.sh ONLY=extract bash bench/store.sh
# Build it first (scripts/build-windows). WINDOWS_BUILD picks another build
# folder; the Wine prefix is made once in WINEPREFIX (default: one of the
# benchmarks' own in the caller's home).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exe="${WINDOWS_BUILD:-$root/build-windows}/quivex-tool.exe"
[ -f "$exe" ] || { echo "no $exe: run scripts/build-windows first" >&2; exit 2; }
export WINEPREFIX="${WINEPREFIX:-$HOME/.wine-quivex-bench}" WINEDEBUG=-all WINEARCH=win64 \
  WINEDLLOVERRIDES="mscoree,mshtml="
# A wineserver that outlives each run, so no run pays for starting one.
wineserver -p 2>/dev/null || true
exec wine "$exe" "$@"
