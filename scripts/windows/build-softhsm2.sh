#!/usr/bin/env bash
# Builds SoftHSM2 as a 64-bit Windows PKCS#11 module with MinGW-w64, for the
# Windows tests under Wine: Debian ships no Windows PKCS#11 module, so this
# takes the upstream sources of SoftHSM2 and OpenSSL from Debian's own source
# archive (the mirror apt already uses), builds a static libcrypto and then
# libsofthsm2.dll and softhsm2-util.exe, both linked statically (no MinGW
# runtime DLLs needed next to them).
#
#   scripts/windows/build-softhsm2.sh OUT_DIR
#
# Puts libsofthsm2.dll and softhsm2-util.exe into OUT_DIR/bin. Does nothing
# when both exist, so a CI run builds them once; a finished OpenSSL is kept
# in OUT_DIR too. The machine's apt setup is left untouched: the source
# lists live in OUT_DIR/work/apt. Uses ccache when present; JOBS (default 2)
# sets the parallel jobs. Needs the packages of
# `scripts/install-deps.sh --windows` (MinGW-w64, Wine) and network access to
# the Debian mirror.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 OUT_DIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
out=$(realpath -m "$1")
bin=$out/bin
if [ -s "$bin/libsofthsm2.dll" ] && [ -s "$bin/softhsm2-util.exe" ]; then
  echo "build-softhsm2: $bin is up to date"
  exit 0
fi

jobs=${JOBS:-2}
host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
softhsm_version=2.6.1
work=$out/work
ossl=$out/openssl # the installed static OpenSSL (include/, lib/)
start=$SECONDS
phase() { echo "== build-softhsm2: $* (at $((SECONDS - start)) s)"; }
die() { echo "build-softhsm2: $*" >&2; exit 1; }

for tool in "$cc" "$cxx" $host-windres $host-ar $host-ranlib wine cmake ninja perl make; do
  command -v "$tool" > /dev/null || die "$tool is missing (scripts/install-deps.sh --windows)"
done
launcher=()
ccache=
if command -v ccache > /dev/null; then
  ccache=ccache
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$work CCACHE_NOHASHDIR=true
fi
mkdir -p "$work"

# --- Sources --------------------------------------------------------------
# A private deb-src list for the Debian suites apt already uses (read from
# the Release files apt would fetch, so a mirror or proxy is respected).
aptdir=$work/apt
apt_opts=(-o Dir::Etc::SourceList="$aptdir/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$aptdir/lists" -o Dir::Cache="$aptdir/cache" -o APT::Sandbox::User="$(id -un)")
fetch_lists() {
  [ -s "$aptdir/sources.list" ] && return
  mkdir -p "$aptdir/lists/partial" "$aptdir/cache/archives/partial" "$aptdir/empty/partial"
  # shellcheck disable=SC1091
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || die "no VERSION_CODENAME in /etc/os-release"
  apt-get -o Dir::State::Lists="$aptdir/empty" --print-uris update 2> /dev/null |
    sed -En "s#^'(.*)/dists/($codename(-updates|-security)?)/InRelease'.*#\1 \2#p" | sort -u |
    while read -r base suite; do
      echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $base $suite main"
    done > "$aptdir/sources.list.new"
  [ -s "$aptdir/sources.list.new" ] || die "found no Debian $codename suite in apt's sources"
  mv "$aptdir/sources.list.new" "$aptdir/sources.list"
  apt-get "${apt_opts[@]}" update -qq || {
    rm -f "$aptdir/sources.list"
    die "apt-get update of the source lists failed"
  }
}

# The checksum of FILE in package PKG's source record at VERSION.
record_sha256() {
  apt-cache "${apt_opts[@]}" showsrc "$1" | awk -v v="$2" -v f="$3" '
    /^Package:/ { ok = 0 } /^Version:/ { ok = ($2 == v) } /^[^ ]/ { sec = $1 }
    ok && sec == "Checksums-Sha256:" && $3 == f { print $1; exit }'
}

# Fetches PKG's upstream tarball (newest version whose VERSION starts with
# PREFIX, falling back to older ones) into $work/src, checks its SHA-256
# against the source record (signed through the suite's InRelease) and the
# .dsc when one arrived, and prints the tarball's path. apt-get's exit status
# is not used: the Debian part of a source package may be missing from the
# mirror while the upstream tarball is there.
fetch_orig() {
  local pkg=$1 prefix=$2 v upstream orig want got dsc
  mkdir -p "$work/src"
  for v in $(apt-cache "${apt_opts[@]}" showsrc "$pkg" | sed -n 's/^Version: //p' | sort -rV -u); do
    case $v in "$prefix"*) ;; *) continue ;; esac
    upstream=${v#*:}
    upstream=${upstream%-*}
    orig=${pkg}_$upstream.orig.tar.gz
    want=$(record_sha256 "$pkg" "$v" "$orig")
    [ -n "$want" ] || continue
    if [ ! -s "$work/src/$orig" ] || [ "$(sha256sum < "$work/src/$orig" | cut -d' ' -f1)" != "$want" ]; then
      (cd "$work/src" && apt-get "${apt_opts[@]}" -qq source --download-only "$pkg=$v" > /dev/null 2>&1) || true
    fi
    [ -s "$work/src/$orig" ] || { echo "build-softhsm2: $orig did not arrive, trying an older $pkg" >&2; continue; }
    got=$(sha256sum < "$work/src/$orig" | cut -d' ' -f1)
    [ "$got" = "$want" ] || die "$orig: SHA-256 $got differs from the source record's $want"
    dsc=$work/src/${pkg}_${v#*:}.dsc
    if [ -s "$dsc" ] && ! grep -q "^ $got [0-9]* $orig\$" "$dsc"; then
      die "$orig does not match $dsc"
    fi
    echo "$work/src/$orig"
    return
  done
  die "no $pkg $prefix* upstream tarball could be fetched"
}

# --- OpenSSL: a static libcrypto only ---------------------------------------
# SoftHSM2 uses libcrypto alone (its ENGINE calls included), so libssl, the
# apps, the tests and the documentation are not built.
if [ ! -s "$ossl/lib/libcrypto.a" ]; then
  phase "fetching OpenSSL"
  fetch_lists
  tarball=$(fetch_orig openssl 3.)
  phase "building OpenSSL from $(basename "$tarball")"
  rm -rf "$work/openssl" "$ossl"
  mkdir -p "$work/openssl"
  tar -xzf "$tarball" -C "$work/openssl" --strip-components=1
  (
    cd "$work/openssl"
    # CC carries ccache, so no --cross-compile-prefix (it would be put in
    # front of "ccache").
    CC="${ccache:+$ccache }$cc" CXX="${ccache:+$ccache }$cxx" AR=$host-ar RANLIB=$host-ranlib \
      RC=$host-windres ./Configure mingw64 no-shared no-tests no-module \
      --prefix="$ossl" --libdir=lib > configure.log 2>&1 || { cat configure.log; exit 1; }
    make -j"$jobs" build_generated > build.log 2>&1 || { tail -40 build.log; exit 1; }
    make -j"$jobs" libcrypto.a >> build.log 2>&1 || { tail -40 build.log; exit 1; }
  )
  mkdir -p "$ossl/lib" "$ossl/include"
  cp -r "$work/openssl/include/openssl" "$ossl/include/"
  cp "$work/openssl/libcrypto.a" "$ossl/lib/"
fi

# --- SoftHSM2 -----------------------------------------------------------------
phase "fetching SoftHSM2"
fetch_lists
tarball=$(fetch_orig softhsm2 "$softhsm_version")
phase "building SoftHSM2 from $(basename "$tarball")"
src=$work/softhsm2
rm -rf "$src" "$work/softhsm2-build"
mkdir -p "$src" "$work/softhsm2-build"
tar -xzf "$tarball" -C "$src" --strip-components=1

# Its Windows port keeps syslog() and setenv() in src/lib/win32, which its
# CMake build leaves out with MinGW: they go into a small library that every
# link gets, with that folder on the include path. They need the config.h
# that configuring writes, so the library starts empty (for the configure
# checks) and is filled before the build.
compat=$work/softhsm2-build/compat
mkdir -p "$compat"
$host-ar rcs "$compat/libsofthsm2compat.a"

# Configure-time checks run their test programs under Wine, in a private
# prefix.
export WINEPREFIX=$work/wine WINEDEBUG=-all
bash "$here/wine-prefix.sh" "$WINEPREFIX"

# The toolchain file, which CMake also reads for its try_run checks, puts
# the win32 folder on the include path and links statically (no MinGW
# runtime DLLs to install).
cat > "$work/softhsm2-build/mingw-w64.cmake" << EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $cc)
set(CMAKE_CXX_COMPILER $cxx)
set(CMAKE_RC_COMPILER $host-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$host $ossl)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
set(CMAKE_C_FLAGS_INIT "-I$src/src/lib/win32")
set(CMAKE_CXX_FLAGS_INIT "-I$src/src/lib/win32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
EOF

# The libraries go where every link of SoftHSM2's, its try_run checks
# included, takes them: in CMake's OpenSSL library variables, after
# libcrypto the compatibility library and the system libraries that the
# static libcrypto needs. CMake's OpenSSL search on Windows wants libssl too
# (SSL_EAY), which SoftHSM2 never calls: it gets the same list.
crypto_libs="$ossl/lib/libcrypto.a;$compat/libsofthsm2compat.a;-lcrypt32;-lws2_32;-lbcrypt;-luser32;-ladvapi32;-lgdi32"
cmake -S "$src" -B "$work/softhsm2-build" -G Ninja "${launcher[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$work/softhsm2-build/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DWITH_CRYPTO_BACKEND=openssl -DOPENSSL_ROOT_DIR="$ossl" -DOPENSSL_USE_STATIC_LIBS=ON \
  -DLIB_EAY:STRING="$crypto_libs" -DSSL_EAY:STRING="$crypto_libs" \
  -DENABLE_STATIC=ON -DBUILD_TESTS=OFF -DWITH_OBJECTSTORE_BACKEND_DB=OFF -DENABLE_EDDSA=OFF \
  -DENABLE_GOST=OFF -DENABLE_STRICT=OFF -DENABLE_P11_KIT=OFF \
  > "$work/softhsm2-build/configure.log" 2>&1 || { tail -40 "$work/softhsm2-build/configure.log"; exit 1; }
for f in syslog setenv; do
  ${ccache:+$ccache} "$cxx" -O2 -c "$src/src/lib/win32/$f.cpp" -I"$work/softhsm2-build" \
    -I"$src/src/lib/win32" -o "$compat/$f.o"
done
$host-ar rcs "$compat/libsofthsm2compat.a" "$compat/syslog.o" "$compat/setenv.o"
cmake --build "$work/softhsm2-build" -j"$jobs" --target softhsm2 softhsm2-util \
  > "$work/softhsm2-build/build.log" 2>&1 || { tail -40 "$work/softhsm2-build/build.log"; exit 1; }

mkdir -p "$bin"
dll=$(find "$work/softhsm2-build" -name libsofthsm2.dll | head -n1)
exe=$(find "$work/softhsm2-build" -name softhsm2-util.exe | head -n1)
[ -n "$dll" ] && [ -n "$exe" ] || die "the build made no libsofthsm2.dll or softhsm2-util.exe"
# The util first, the DLL last: the DLL's presence marks a finished build.
cp "$exe" "$bin/softhsm2-util.exe.tmp" && mv "$bin/softhsm2-util.exe.tmp" "$bin/softhsm2-util.exe"
cp "$dll" "$bin/libsofthsm2.dll.tmp" && mv "$bin/libsofthsm2.dll.tmp" "$bin/libsofthsm2.dll"
phase "done: $bin/libsofthsm2.dll, $bin/softhsm2-util.exe"
