#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, address and undefined sanitizers)
# and runs each for SECONDS over its seed corpus, one after the other.
#   fuzz/run.sh 600                       every target, ten minutes each
#   fuzz/run.sh 60 scan_text bson_walk    only these
#   fuzz/run.sh --no-build 5 value_text   run what is already built
# New inputs go to $KS_FUZZ_BUILD/corpus/<target>/ (default build/fuzz), a
# failing input to $KS_FUZZ_BUILD/artifacts/; fuzz/corpus/ is only read. Ends
# with one line per target: runs, coverage, corpus size; non-zero if any target
# found a fault.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${KS_FUZZ_BUILD:-$root/build/fuzz}

do_build=1
if [ "${1:-}" = --no-build ]; then
  do_build=0
  shift
fi
seconds=${1:?usage: fuzz/run.sh [--no-build] SECONDS [TARGET...]}
shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$here"/*_fuzz.cc; do
    n=$(basename "$f" .cc)
    targets+=("${n%_fuzz}")
  done
fi

if [ $do_build = 1 ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKESTRUNE_FUZZ=ON -DKESTRUNE_TESTS=OFF >/dev/null
  cmake --build "$build" -j2 --target "${targets[@]/%/_fuzz}"
fi

# Per target: the longest input tried and the time one input may take. Scanner
# inputs run to 64 KiB under a short limit, so that any run time worse than
# linear in the input shows up as a time-out.
flags_for() {
  case $1 in
    scan_text) echo "-max_len=65536 -timeout=5" ;;
    value_text) echo "-max_len=64 -timeout=5" ;;
    *) echo "-max_len=8192 -timeout=5" ;;
  esac
}

summary=()
status=0
for t in "${targets[@]}"; do
  bin=$build/fuzz/${t}_fuzz
  [ -x "$bin" ] || { echo "fuzz: no target $t in $build" >&2; exit 2; }
  mkdir -p "$build/corpus/$t" "$build/artifacts"
  log=$build/artifacts/$t.log
  # shellcheck disable=SC2046
  if "$bin" $(flags_for "$t") -max_total_time="$seconds" -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
      "$build/corpus/$t" "$here/corpus/$t" >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    status=1
    tail -n 60 "$log" >&2
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 || true)
  files=$(find "$build/corpus/$t" -type f | wc -l)
  summary+=("fuzz $t: $result, ${runs:-?} runs in ${seconds}s, ${cov:-cov: ?}, corpus $files files")
done
printf '%s\n' "${summary[@]}"
exit $status
