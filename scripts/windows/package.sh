#!/usr/bin/env bash
# The Windows package: a zip of velmora.dll, its type libraries velmora.tlb
# and velmora_modern.tlb, the command velmora.exe and README-windows.md, from
# a Windows build made by
# scripts/windows/build.sh:
#
#   scripts/windows/package.sh [build dir] [zip file]
#
# Default build dir build/win64; default zip file
# <build dir>/velmora-<version>-win64.zip. The binaries are copied without
# their debugging information. Prints the zip's path.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build/win64}" && pwd)"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
if [ -z "$version" ]; then
  echo "$build is not a configured build folder" >&2
  exit 2
fi
zip="${2:-$build/velmora-$version-win64.zip}"
case "$zip" in /*) ;; *) zip="$PWD/$zip" ;; esac

# The files, found by name in the build folder.
find_one() {
  local found
  found=$(find "$build" -name "$1" -type f -not -path '*/CMakeFiles/*' | head -n 1)
  if [ -z "$found" ]; then
    echo "no $1 in $build: build it first (scripts/windows/build.sh)" >&2
    exit 2
  fi
  printf '%s\n' "$found"
}
dll=$(find_one velmora.dll)
tlb=$(find_one velmora.tlb)
modern_tlb=$(find_one velmora_modern.tlb)
exe=$(find_one velmora.exe)

strip=x86_64-w64-mingw32-strip
command -v "$strip" >/dev/null || strip=

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
folder="velmora-$version-win64"
mkdir "$stage/$folder"
cp "$dll" "$exe" "$tlb" "$modern_tlb" "$stage/$folder/"
cp "$root/README-windows.md" "$stage/$folder/"
if [ -n "$strip" ]; then
  "$strip" --strip-debug "$stage/$folder/velmora.dll" "$stage/$folder/velmora.exe"
fi

rm -f "$zip"
(cd "$stage" && cmake -E tar cf "$zip" --format=zip "$folder")
echo "$zip"
