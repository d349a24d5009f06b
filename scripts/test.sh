#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite against real servers started on
# loopback; stops them again on the way out. Ends with the test runner's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test -j"$(nproc)"

envfile=build/test-servers.env
trap 'tests/servers/down.sh >/dev/null 2>&1 || true' EXIT
tests/servers/up.sh "$envfile"
set -a
# shellcheck disable=SC1090
. "$envfile"
set +a
ctest --test-dir build/test --output-on-failure -j2
