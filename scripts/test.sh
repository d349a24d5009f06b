#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite against real servers started on
# loopback; stops them again on the way out. Runs, in this order:
#   plain  build/test  the suite as built for use
#   asan   build/asan  the suite under the address and undefined-behaviour sanitizers
#   tsan   build/tsan  the suite under the thread sanitizer (browser tests aside)
#   fuzz   build/fuzz  every fuzz target for a few seconds (clang, libFuzzer)
# A full run takes about a quarter of an hour on two cores.
# Usage: scripts/test.sh [plain|asan|tsan|fuzz]...   (no argument: all four)
# Ends with the summary of the last test run; exits non-zero if any run failed.
set -euo pipefail
cd "$(dirname "$0")/.."
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(plain asan tsan fuzz)
for s in "${stages[@]}"; do
  case $s in
    plain | asan | tsan | fuzz) ;;
    *) echo "usage: scripts/test.sh [plain|asan|tsan|fuzz]..." >&2; exit 2 ;;
  esac
done
scripts/setup.sh test

# build DIR [cmake options...]: configures and builds one build folder.
build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
}
for s in "${stages[@]}"; do
  case $s in
    plain) build build/test ;;
    asan) build build/asan -DKESTRUNE_SANITIZE="address;undefined" ;;
    tsan) build build/tsan -DKESTRUNE_SANITIZE=thread ;;
    # Only the fuzz targets: nothing else in that build is run.
    fuzz)
      CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKESTRUNE_FUZZ=ON -DKESTRUNE_TESTS=OFF >/dev/null
      cmake --build build/fuzz -j"$(nproc)" --target fuzz_all
      ;;
  esac
done

envfile=build/test-servers.env
trap 'tests/servers/down.sh >/dev/null 2>&1 || true' EXIT
tests/servers/up.sh "$envfile"
set -a
# shellcheck disable=SC1090
. "$envfile"
set +a

# Each sanitizer build checks its own reports (every process's, the scanner's
# too) in its last test, SanitizerReports.NoneWritten.
status=0
for s in "${stages[@]}"; do
  case $s in
    plain) ctest --test-dir build/test --output-on-failure -j2 || status=1 ;;
    asan) ctest --test-dir build/asan --output-on-failure -j2 || status=1 ;;
    tsan) ctest --test-dir build/tsan --output-on-failure -j2 -E '^browser_' || status=1 ;;
    fuzz) ctest --test-dir build/fuzz --output-on-failure -j2 || status=1 ;;
  esac
done
exit $status
