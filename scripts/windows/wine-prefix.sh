#!/usr/bin/env bash
# Initialises a Wine prefix without a display, for running the Windows build
# (test programs, regsvr32, cscript) on this machine.
#
#   scripts/windows/wine-prefix.sh PREFIX
#
# Does nothing when PREFIX is already initialised. Only 64-bit Wine is needed;
# its warning that wine32 is missing is harmless and filtered out.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 PREFIX" >&2; exit 2; }
prefix=$(realpath -m "$1")

if [ -f "$prefix/system.reg" ] && [ -d "$prefix/drive_c/windows/system32" ]; then
  exit 0
fi
mkdir -p "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all
# No display, no Mono or Gecko installers: the prefix is only for consoles.
export DISPLAY='' WINEDLLOVERRIDES="mscoree,mshtml="
wine_cmd=$(command -v wine64 || command -v wine)
"$wine_cmd" wineboot -i 2>&1 | grep -v -e 'wine32 is missing' -e 'multiarch' -e 'dpkg --add-architecture' \
  -e 'apt-get install wine32' -e 'syswow64' -e '^ *$' || true
wineserver -w
[ -f "$prefix/system.reg" ] || { echo "wine-prefix: $prefix was not initialised" >&2; exit 1; }
