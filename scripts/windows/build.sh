#!/usr/bin/env bash
# Cross-builds the Windows build (velmora.dll, velmora.exe, the test programs)
# with MinGW-w64 into the given folder, default build/win64:
#
#   scripts/windows/build.sh [build dir] [extra cmake options...]
#
# Packages: scripts/install-deps.sh --windows. ctest in the folder runs the
# test programs under Wine.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/win64}"
shift || true

if command -v ccache >/dev/null; then
  export CCACHE_NOHASHDIR=true CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
fi
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE="${VELMORA_BUILD_TYPE:-RelWithDebInfo}" -DVELMORA_WERROR=ON "$@"
cmake --build "$build" -j"${VELMORA_JOBS:-2}"
