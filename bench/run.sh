#!/bin/sh
# The scanner benchmarks, in one run, on one generated corpus: the fast
# scanner and the reference (1 and 2 threads), ripgrep on the union of the
# detector patterns, their ratios, and a whole folder scan through the
# executable against cat over the same tree, with peak memory.
#
#   bench/run.sh [BUILD_DIR]        (default build/bench, built as RelWithDebInfo, the default)
#
# Environment: CORPUS_MB (200), CORPUS_FILES (1000), CORPUS_SEED (20240312),
# ROUNDS (5), REFERENCE_ROUNDS (2), SCAN_ROUNDS (3).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/bench"}
mb=${CORPUS_MB:-200}
files=${CORPUS_FILES:-1000}
seed=${CORPUS_SEED:-20240312}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j2 --target kestrune corpus_gen scanner_throughput folder_scan_bench \
  server_capacity_bench \
  >/dev/null

# The corpus is generated once per seed and size, into the build folder.
corpus="$build/corpus-$seed-${mb}mb-$files"
if [ ! -f "$corpus.done" ]; then
  rm -rf "$corpus"
  "$build/bench/corpus_gen" "$corpus" --seed "$seed" --mb "$mb" --files "$files"
  touch "$corpus.done"
fi

echo "machine: $(nproc) processors,$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2)"
echo "build: $build ($(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt"))"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
find "$corpus" -type f -exec cat {} + >/dev/null  # into the page cache
echo
"$build/bench/scanner_throughput" "$corpus" --rounds "${ROUNDS:-5}" \
  --reference-rounds "${REFERENCE_ROUNDS:-2}" | grep -v '^@'
echo
"$build/bench/folder_scan_bench" "$build/kestrune" "$corpus" --rounds "${SCAN_ROUNDS:-3}" |
  grep -v '^@'
echo
"$build/bench/server_capacity_bench" "$build/kestrune" | grep -v '^@'
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
