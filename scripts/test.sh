#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite against real servers started on
# loopback; stops them again on the way out. Runs, in this order:
#   lint   build/lint  clang-format and clang-tidy over the tree (scripts/lint.sh)
#   plain  build/test  the suite as built for use
#   asan   build/asan  the suite under the address and undefined-behaviour sanitizers
#   tsan   build/tsan  the suite under the thread sanitizer (browser tests aside)
#   fuzz   build/fuzz  every fuzz target for a few seconds (clang, libFuzzer)
# Usage: scripts/test.sh [lint|plain|asan|tsan|fuzz]...   (no argument: all five)
# Ends with the time each step took; exits non-zero if any step failed.
# Compiler output is cached by ccache outside the clone ($CCACHE_DIR, default
# ~/.cache/ccache), so a second run on the same machine rebuilds little.
set -euo pipefail
cd "$(dirname "$0")/.."
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(lint plain asan tsan fuzz)
for s in "${stages[@]}"; do
  case $s in
    lint | plain | asan | tsan | fuzz) ;;
    *) echo "usage: scripts/test.sh [lint|plain|asan|tsan|fuzz]..." >&2; exit 2 ;;
  esac
done
has() { [[ " ${stages[*]} " == *" $1 "* ]]; }

# Each step's time, printed at the end whatever happens.
times=()
step_start=$SECONDS
step() {  # step NAME: ends the step that ran since the last call
  times+=("$(printf '%-22s %4d s' "$1" $((SECONDS - step_start)))")
  step_start=$SECONDS
}
servers_started=0
finish() {
  local rc=$?
  if [ $servers_started = 1 ]; then
    tests/servers/down.sh >/dev/null 2>&1 || true
  fi
  echo
  echo "== time per step"
  printf '%s\n' "${times[@]}"
  printf '%-22s %4d s\n' total "$SECONDS"
  exit $rc
}
trap finish EXIT

scripts/setup.sh test
step setup

# Test servers start in the background while the code builds.
envfile=build/test-servers.env
mkdir -p build
if has plain || has asan || has tsan; then
  servers_started=1
  tests/servers/up.sh "$envfile" > build/test-servers.log 2>&1 &
  servers_pid=$!
fi

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Precompiled headers are cached too; the paths inside the build folder vary.
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  export CCACHE_BASEDIR=$PWD
fi

# build DIR FLAGS [cmake options...]: configures and builds one build folder.
# The test builds keep line tables only (-g1), which is what a sanitizer report
# or a stack trace needs; the sanitizer builds run at -O1.
build() {
  local dir=$1 flags=$2
  shift 2
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags" \
    "${launcher[@]}" "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
}

wait_servers() {
  if [ -n "${servers_pid:-}" ]; then
    if ! wait "$servers_pid"; then
      cat build/test-servers.log >&2
      echo "test servers did not start" >&2
      exit 1
    fi
    servers_pid=
    set -a
    # shellcheck disable=SC1090
    . "$envfile"
    set +a
  fi
}

# Each sanitizer build checks its own reports (every process's, the scanner's
# too) in its last test, SanitizerReports.NoneWritten. The page tests drive the
# page against a stand-in server, so they run once, in the plain build; the
# end-to-end browser test runs the scanner and so runs in the address build too.
status=0
run_tests() {  # run_tests DIR [ctest options...]
  local dir=$1
  shift
  wait_servers
  ctest --test-dir "$dir" --output-on-failure -j3 "$@" || status=1
}

for s in "${stages[@]}"; do
  case $s in
    lint)
      scripts/lint.sh || status=1
      step lint
      ;;
    plain)
      build build/test "-O2 -g1 -DNDEBUG"
      step "plain: build"
      run_tests build/test
      step "plain: tests"
      ;;
    asan)
      build build/asan "-O1 -g1 -DNDEBUG" -DKESTRUNE_SANITIZE="address;undefined"
      step "asan: build"
      run_tests build/asan -E '^browser_page_'
      step "asan: tests"
      ;;
    tsan)
      build build/tsan "-O1 -g1 -DNDEBUG" -DKESTRUNE_SANITIZE=thread
      step "tsan: build"
      run_tests build/tsan -E '^browser_'
      step "tsan: tests"
      ;;
    fuzz)
      # Only the fuzz targets: nothing else in that build is run.
      CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "${launcher[@]}" -DKESTRUNE_FUZZ=ON -DKESTRUNE_TESTS=OFF >/dev/null
      cmake --build build/fuzz -j"$(nproc)" --target fuzz_all
      step "fuzz: build"
      ctest --test-dir build/fuzz --output-on-failure -j2 || status=1
      step "fuzz: runs"
      ;;
  esac
done
exit $status
