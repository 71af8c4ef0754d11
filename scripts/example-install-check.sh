#!/usr/bin/env bash
# Installs the project into a temporary prefix and builds and runs the
# example host against the installed files only: once through the CMake
# package (find_package(Velmora)) and once through pkg-config. Also runs the
# installed velmora command.
#
#   scripts/example-install-check.sh [BUILD_DIR]
#
# BUILD_DIR is a configured build of this repository (default build/ci); it
# is built first. Exits non-zero when any step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build/ci}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j2 --target velmora velmora_cli velmora-personalise velmora_packaging_files

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

echo "== install into a temporary prefix"
cmake --install "$build" --prefix "$prefix" > "$work/install.log"
for f in include/velmora/velmora.h bin/velmora; do
  [ -e "$prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
done
libdir=$(dirname "$(find "$prefix" -name 'libvelmora.so' | head -n1)")
[ -n "$libdir" ] || { echo "missing after install: libvelmora.so"; exit 1; }

echo "== example host through find_package(Velmora)"
cmake -S examples/host -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" > "$work/configure.log"
cmake --build "$work/cmake-build" > "$work/build.log"
"$work/cmake-build/velmora-example-host"

echo "== example host through pkg-config"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
flags=$(pkg-config --cflags --libs velmora)
echo "pkg-config --cflags --libs velmora: $flags"
# shellcheck disable=SC2086
c++ -std=c++17 -Wall -Wextra examples/host/main.cpp $flags -Wl,-rpath,"$libdir" -o "$work/pc-host"
"$work/pc-host"

echo "== installed velmora command"
"$prefix/bin/velmora" --version
"$prefix/bin/velmora" puk-generate --digits 8 > /dev/null
echo "== install check passed"
cd "$root"
