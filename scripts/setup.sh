#!/usr/bin/env bash
# Installs, with apt, what the build, the scanner and the tests need.
# Usage: scripts/setup.sh run|build|test
#   run: build and run the scanner; build: also build the tests; test: everything
#   the tests need to run too (servers, browser, clang tools, npm packages).
# Installs only what is missing; runs apt-get update only when something is.
set -euo pipefail
mode=${1:-test}
cd "$(dirname "$0")/.."

build_pkgs=(g++ cmake make pkg-config libre2-dev libboost-dev nlohmann-json3-dev
  libpq-dev libmariadb-dev freetds-dev libmongoc-dev libbson-dev libssh-dev libarchive-dev
  libpoppler-cpp-dev libpugixml-dev xdg-utils)
test_build_pkgs=(libgtest-dev libgmock-dev ccache git)
test_pkgs=(python3 postgresql mariadb-server openssh-server openssh-client chromium ripgrep
  clang libclang-rt-14-dev clang-tidy clang-format procps psmisc iproute2 util-linux
  fonts-noto-color-emoji p7zip-full zstd qpdf)

case $mode in
  run) pkgs=("${build_pkgs[@]}") ;;
  build) pkgs=("${build_pkgs[@]}" "${test_build_pkgs[@]}") ;;
  test) pkgs=("${build_pkgs[@]}" "${test_build_pkgs[@]}" "${test_pkgs[@]}") ;;
  *) echo "usage: scripts/setup.sh run|build|test" >&2; exit 2 ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
# Node.js with npm, for the browser tests (any distribution of Node is fine).
if [ "$mode" = test ] && ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ "$mode" = test ] && [ -f tests/browser/package.json ]; then
  if [ ! -d tests/browser/node_modules ] || [ tests/browser/package.json -nt tests/browser/node_modules ] ||
     [ tests/browser/package-lock.json -nt tests/browser/node_modules ]; then
    (cd tests/browser && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
    touch tests/browser/node_modules
  fi
fi
