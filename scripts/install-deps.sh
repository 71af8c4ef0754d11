#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those missing.
# With --windows, the packages of the Windows cross build instead (MinGW-w64,
# widl and the IDL files, Wine, GoogleTest's sources). With other arguments,
# installs (those missing of) the packages named instead.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang clang-format-14 libfuzzer-14-dev libclang-rt-14-dev
  openssl libssl-dev softhsm2 p11-kit p11-kit-modules python3 python3-cryptography
  # Debian packages (CPack, lintian), the Python package's tests, man pages.
  dpkg-dev file lintian python3-venv python3-pytest man-db
)

windows_packages=(
  cmake ninja-build g++-mingw-w64-x86-64-posix mingw-w64-tools libwine-dev wine wine64 googletest
)

if [ "${1:-}" = "--windows" ]; then
  packages=("${windows_packages[@]}")
elif [ $# -gt 0 ]; then
  packages=("$@")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
