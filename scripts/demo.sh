#!/usr/bin/env bash
# The main job. Until the demo exists, this builds the project and runs its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j2
ctest --test-dir build/release -j2 --output-on-failure
