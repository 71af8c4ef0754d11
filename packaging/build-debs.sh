#!/usr/bin/env bash
# Builds the Debian packages from this tree, in one command:
#
#   packaging/build-debs.sh [BUILD_DIR]      (default build/deb)
#
# Configures BUILD_DIR for the /usr prefix (no run path, no tests), builds
# it and runs cpack. The packages land in BUILD_DIR/packages:
# libvelmora1, libvelmora-dev, velmora and python3-velmora.
# Needs cmake, ninja, a C++ compiler, python3, gzip and dpkg-dev
# (scripts/install-deps.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/deb}

launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_NOHASHDIR=true CCACHE_BASEDIR="$PWD"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# The same flags as the CI build, so that ccache serves its objects.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_WERROR=ON \
  -DVELMORA_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_RPATH=ON "${launcher[@]}" > /dev/null
cmake --build "$build" -j2
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB > cpack.log) || { cat "$build/cpack.log"; exit 1; }
ls "$build"/packages/*.deb
