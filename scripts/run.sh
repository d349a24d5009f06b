#!/usr/bin/env bash
# Sets up, builds (Release) and starts the scanner.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh run
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target kestrune
exec build/release/kestrune
