#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite against real servers started on
# loopback; stops them again on the way out. The stages:
#   plain  build/test  the suite as built for use
#   asan   build/asan  the suite under the address and undefined-behaviour sanitizers
#   tsan   build/tsan  the suite under the thread sanitizer (browser tests aside)
#   fuzz   build/fuzz  every fuzz target for a few seconds (clang, libFuzzer)
#   lint   build/lint  clang-format and clang-tidy over the tree (scripts/lint.sh)
# Usage: scripts/test.sh [plain|asan|tsan|fuzz|lint]...   (no argument: all five)
#
# Building takes the processors and testing mostly waits, so the two overlap:
# one lane builds the stages one after the other (at a lower priority), the
# other runs each stage's tests as soon as its build is done; the packages the
# tests need install while the first build runs. Each build's output goes to
# build/logs/; a failed build's log is printed. Ends with the time of each
# step and exits non-zero if any step failed.
# Compiler output is cached by ccache outside the clone ($CCACHE_DIR, default
# ~/.cache/ccache), so a second run on the same machine rebuilds little.
set -euo pipefail
cd "$(dirname "$0")/.."
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(plain asan tsan fuzz lint)
for s in "${stages[@]}"; do
  case $s in
    plain | asan | tsan | fuzz | lint) ;;
    *) echo "usage: scripts/test.sh [plain|asan|tsan|fuzz|lint]..." >&2; exit 2 ;;
  esac
done
has() { [[ " ${stages[*]} " == *" $1 "* ]]; }

start=$SECONDS
steps=build/steps  # one file per step: its time, then "ok" or "failed"
rm -rf "$steps"
mkdir -p "$steps" build/logs
record() { echo "$2 $3" > "$steps/$1"; }  # record STEP SECONDS ok|failed

pids=()
servers_started=0
finish() {
  local rc=$?
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ $servers_started = 1 ]; then tests/servers/down.sh >/dev/null 2>&1 || true; fi
  echo
  echo "== time per step (the build lane and the test lane overlap)"
  local f
  for f in $(ls -tr "$steps"); do
    read -r secs result < "$steps/$f"
    printf '%-14s %5d s  %s\n' "$f" "$secs" "$result"
  done
  printf '%-14s %5d s\n' total $((SECONDS - start))
  exit $rc
}
trap finish EXIT

t=$SECONDS
scripts/setup.sh build
record setup-build $((SECONDS - t)) ok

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
    "${launcher[@]}" "$@" && cmake --build "$dir" -j"$(nproc)"
}

# lane_step NAME COMMAND...: one step of the build lane, its output in build/logs.
lane_step() {
  local name=$1 t=$SECONDS
  shift
  if (renice -n 10 -p "$BASHPID" >/dev/null && "$@") > "build/logs/$name.log" 2>&1; then
    record "$name" $((SECONDS - t)) ok
  else
    record "$name" $((SECONDS - t)) failed
    echo "== $name failed; the end of build/logs/$name.log:" >&2
    tail -n 60 "build/logs/$name.log" >&2
  fi
}

wait_for() {  # wait_for STEP: until the build lane has recorded it
  while [ ! -e "$steps/$1" ]; do
    if ! kill -0 "$build_lane" 2>/dev/null && [ ! -e "$steps/$1" ]; then
      record "$1" 0 failed
      return 1
    fi
    sleep 1
  done
  [ "$(cut -d' ' -f2 < "$steps/$1")" = ok ]
}

# The rest of the packages: the servers, the browser, clang for the fuzz
# targets and the lint tools, and the browser tests' npm packages.
(
  t=$SECONDS
  if scripts/setup.sh test > build/logs/setup-test.log 2>&1; then r=ok; else r=failed; fi
  record setup-test $((SECONDS - t)) $r
) &
setup_lane=$!
pids+=("$setup_lane")

(
  for s in plain asan tsan fuzz lint; do
    has "$s" || continue
    case $s in
      plain) lane_step plain-build build build/test "-O2 -g1 -DNDEBUG" ;;
      asan) lane_step asan-build build build/asan "-O1 -g1 -DNDEBUG" \
        -DKESTRUNE_SANITIZE="address;undefined" ;;
      tsan) lane_step tsan-build build build/tsan "-O1 -g1 -DNDEBUG" -DKESTRUNE_SANITIZE=thread ;;
      fuzz)
        # clang comes with the second set of packages. Only the fuzz targets
        # are built: nothing else in that build is run.
        while [ ! -e "$steps/setup-test" ]; do sleep 1; done
        lane_step fuzz-build sh -c 'CC=clang CXX=clang++ cmake -S . -B build/fuzz \
          -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" -DKESTRUNE_FUZZ=ON -DKESTRUNE_TESTS=OFF &&
          cmake --build build/fuzz -j"$(nproc)" --target fuzz_all' fuzz "${launcher[@]}"
        ;;
      lint)
        while [ ! -e "$steps/setup-test" ]; do sleep 1; done
        lane_step lint scripts/lint.sh
        ;;
    esac
  done
) &
build_lane=$!
pids+=("$build_lane")

wait "$setup_lane"
if [ "$(cut -d' ' -f2 < "$steps/setup-test")" != ok ]; then
  cat build/logs/setup-test.log >&2
  echo "setup failed" >&2
  exit 1
fi

status=0
envfile=build/test-servers.env
if has plain || has asan || has tsan; then
  servers_started=1
  t=$SECONDS
  tests/servers/up.sh "$envfile"
  record servers $((SECONDS - t)) ok
  set -a
  # shellcheck disable=SC1090
  . "$envfile"
  set +a
fi

# run_tests STAGE DIR [ctest options...]: the stage's tests once its build is done.
# Each sanitizer build checks its own reports (every process's, the scanner's
# too) in its last test, SanitizerReports.NoneWritten. The page tests drive the
# page against a stand-in server, so they run once, in the plain build; the
# end-to-end browser test runs the scanner and so runs in the address build too.
run_tests() {
  local stage=$1 dir=$2 t
  shift 2
  if ! wait_for "$stage-build"; then
    status=1
    return
  fi
  t=$SECONDS
  if ctest --test-dir "$dir" --output-on-failure "$@"; then
    record "$stage-tests" $((SECONDS - t)) ok
  else
    record "$stage-tests" $((SECONDS - t)) failed
    status=1
  fi
}

has plain && run_tests plain build/test -j3
has asan && run_tests asan build/asan -j2 -E '^browser_page_'
has tsan && run_tests tsan build/tsan -j2 -E '^browser_'
has fuzz && run_tests fuzz build/fuzz -j2

wait "$build_lane" || true
for f in "$steps"/*; do
  grep -q ' failed$' "$f" && status=1
done
exit $status
