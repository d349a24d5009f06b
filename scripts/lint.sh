#!/usr/bin/env bash
# Checks the tree's form: clang-format over every C++ file, then clang-tidy
# (.clang-tidy: the naming rules and a set of bug checks) over every source
# file of src/, tests/ and bench/. Any finding fails.
# clang-tidy remembers, outside the clone ($KS_LINT_CACHE, default
# ~/.cache/kestrune/lint), each file it passed together with the headers and
# settings it was checked against: a later run checks only what changed since.
# Usage: scripts/lint.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

mapfile -t sources < <(git ls-files '*.cc' '*.h' '*.inc' | grep -v '^tests/browser/')
echo "lint: clang-format over ${#sources[@]} files"
clang-format --dry-run --Werror "${sources[@]}"

# A configuration of its own, never built: one compile command per file,
# without precompiled headers, which clang cannot read from GCC.
build=build/lint
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON -DKESTRUNE_UNITY_TESTS=OFF >/dev/null

cache=${KS_LINT_CACHE:-$HOME/.cache/kestrune/lint}
mkdir -p "$cache"
# What every file is checked against: the settings, the tool and every header.
context=$( { cat .clang-tidy; clang-tidy --version; git ls-files -z '*.h' '*.inc' | xargs -0 sha256sum; } |
  sha256sum | cut -c1-64)

mapfile -t units < <(python3 -c '
import json, os, sys
root = sys.argv[1]
for e in json.load(open(sys.argv[2])):
    f = os.path.relpath(os.path.join(e["directory"], e["file"]), root)
    if f.split("/")[0] in ("src", "tests", "bench"):
        print(f)
' "$root" "$build/compile_commands.json" | sort -u)

todo=()
declare -A stamp
for f in "${units[@]}"; do
  key=$( { echo "$context"; cat "$f"; } | sha256sum | cut -c1-64)
  stamp[$f]=$key
  [ -e "$cache/$key" ] || todo+=("$f")
done
echo "lint: clang-tidy over ${#todo[@]} of ${#units[@]} files (the rest passed unchanged before)"
[ ${#todo[@]} -gt 0 ] || exit 0

# Each file that passes is remembered at once, so a run that fails elsewhere
# still spares it next time.
failed=0
for f in "${todo[@]}"; do printf '%s %s\n' "$f" "${stamp[$f]}"; done |
  xargs -P "$(nproc)" -L 1 sh -c '
    if clang-tidy --quiet -p "$1" "$3" 2>/dev/null; then : > "$2/$4"
    else echo "lint: $3 failed" >&2; exit 1; fi' lint "$build" "$cache" || failed=1
if [ $failed = 1 ]; then
  echo "lint: clang-tidy found problems (above)" >&2
  exit 1
fi
echo "lint: clean"
